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

    def first(self, app_id, after):
        """When the first window with `app_id` came after `after`; none if none did."""
        return next((at for name, at in self.seen if name == app_id and at > after), None)

    def close(self):
        self.watch.terminate()
        self.watch.wait()
