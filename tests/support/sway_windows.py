"""When sway says each window came, by app id, heard through its IPC
(swaymsg's subscription to window events): for the Wayland tests and the
benchmark's races."""

import json
import subprocess
import threading
import time


class WindowLog:
    """When sway says each window came, by app id, as the test or benchmark
    sees it: a pipe and a thread, a little after the event itself."""

    def __init__(self, env):
        self.seen = []
        self.watch = subprocess.Popen(["swaymsg", "-t", "subscribe", "-m", '["window"]'], env=env,
                                      stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.watch.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("change") == "new":
                self.seen.append((event["container"].get("app_id") or "", time.monotonic()))

    def first(self, app_id, after, wait=10):
        """When the first window with `app_id` came after `after`, as heard;
        none if none did within `wait` s (what sway said may reach the
        reader late on a busy machine)."""
        deadline = time.monotonic() + wait
        while True:
            found = next((at for name, at in self.seen if name == app_id and at > after), None)
            if found is not None or time.monotonic() >= deadline:
                return found
            time.sleep(0.05)

    def close(self):
        self.watch.terminate()
        self.watch.wait()
