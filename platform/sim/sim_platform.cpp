#include "platform/sim/sim_platform.h"

#include "platform/text_lines.h"

namespace orvane::sim {

void SimPlatform::SetArgumentString(std::string arguments) {
  arguments_ = std::move(arguments);
}

void SimPlatform::AddFile(const std::string& path, std::string contents) {
  entries_[path] = Entry{.directory = false, .hidden = false, .contents = std::move(contents)};
}

void SimPlatform::AddHiddenFile(const std::string& path, std::string contents) {
  entries_[path] = Entry{.directory = false, .hidden = true, .contents = std::move(contents)};
}

void SimPlatform::AddDirectory(const std::string& path) {
  entries_[path] = Entry{.directory = true, .hidden = false, .contents = {}};
}

void SimPlatform::FailProbe(const std::string& path) { failing_probes_.insert(path); }
void SimPlatform::FailOpen(const std::string& path) { failing_opens_.insert(path); }
void SimPlatform::FailReadAfter(const std::string& path, std::size_t lines) {
  failing_reads_[path] = lines;
}
void SimPlatform::FailStart(const std::string& command) {
  failing_starts_.insert(command);
}

Outcome SimPlatform::Run(platform::WindowEvents& window, int max_ticks) {
  Outcome outcome;
  try {
    window.Load();
    for (auto due = schedule_.Due(); due && outcome.ticks < max_ticks; due = schedule_.Due()) {
      now_ = std::chrono::duration_cast<Millis>(*due);
      if (!schedule_.TakeAt(now_)) continue;  // held back: a look at the machine
      ++outcome.ticks;
      window.tmrDelay_Timer();
    }
  } catch (const ProgramEnded& ended) {
    outcome.exit = ended.status;
  }
  outcome.ended_at = now_;
  outcome.timer_ever_enabled = timer_ever_enabled_;
  return outcome;
}

void SimPlatform::SetListFileProblems(const std::string& path, std::vector<std::string> problems) {
  list_file_problems_[path] = std::move(problems);
}

void SimPlatform::ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) {
  messages_.push_back({now_, std::string(caption), std::string(text), std::string(detail)});
}

void SimPlatform::WriteOutput(std::string_view text, std::string_view brief) {
  output_ += text;
  brief_ = brief;
}

void SimPlatform::WriteError(std::string_view text, bool) { errors_ += text; }

platform::CommandCheck SimPlatform::CheckCommand(const std::string& command) {
  platform::CommandCheck check;
  for (std::size_t at = 0; at < command.size();) {
    const auto end = std::min(command.find(' ', at), command.size());
    if (end > at) check.words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  if (check.words.empty()) {
    check.problem = "the command names no program";
  } else if (failing_starts_.contains(command)) {
    check.problem = check.words.front() + ": not found";
  } else {
    check.program = "/sim/bin/" + check.words.front();
  }
  return check;
}

platform::ListFileTrouble SimPlatform::DescribeListFile(const std::string& path) {
  using platform::ListFileTrouble;
  const auto* entry = Find(path);
  if (entry == nullptr) return ListFileTrouble::not_found;
  if (entry->directory) return ListFileTrouble::directory;
  if (entry->hidden) return ListFileTrouble::hidden;
  return entry->contents.empty() ? ListFileTrouble::empty : ListFileTrouble::none;
}

std::vector<std::string> SimPlatform::CheckListFile(const std::string& path) {
  const auto found = list_file_problems_.find(path);
  return found == list_file_problems_.end() ? std::vector<std::string>{} : found->second;
}

const SimPlatform::Entry* SimPlatform::Find(const std::string& path) const {
  const auto found = entries_.find(path);
  return found == entries_.end() ? nullptr : &found->second;
}

platform::Result<std::string> SimPlatform::ProbeDirectory(const std::string& path) {
  ++file_accesses_;
  if (failing_probes_.contains(path)) {
    return {{}, std::make_error_code(std::errc::io_error)};
  }
  const auto* entry = Find(path);
  if (entry == nullptr || entry->directory || entry->hidden) return {};
  return {path.substr(path.find_last_of("/\\") + 1), {}};
}

platform::Result<std::uint64_t> SimPlatform::FileLength(const std::string& path) {
  ++file_accesses_;
  const auto* entry = Find(path);
  if (failing_opens_.contains(path) || entry == nullptr) {
    return {0, std::make_error_code(std::errc::no_such_file_or_directory)};
  }
  if (entry->directory) return {0, std::make_error_code(std::errc::is_a_directory)};
  return {entry->contents.size(), {}};
}

namespace {

void FeedInChunks(std::string_view contents, std::size_t chunk, const platform::LineSink& sink) {
  if (chunk == 0) chunk = contents.size() + 1;
  platform::LineSplitter splitter;
  for (std::size_t at = 0; at < contents.size(); at += chunk) {
    if (!splitter.Feed(contents.substr(at, chunk), sink)) return;
  }
  splitter.Finish(sink);
}

}  // namespace

std::error_code SimPlatform::ReadLines(const std::string& path,
                                       const platform::LineSink& sink) {
  ++file_accesses_;
  const auto* entry = Find(path);
  if (failing_opens_.contains(path) || entry == nullptr || entry->directory) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  const auto failing = failing_reads_.find(path);
  if (failing == failing_reads_.end()) {
    FeedInChunks(entry->contents, read_chunk_, sink);
    return {};
  }
  // The read after the last allowed line fails, even at the end of the file.
  std::size_t delivered = 0;
  bool stopped_by_sink = false;
  FeedInChunks(entry->contents, read_chunk_, [&](std::string_view piece, bool line_ends) {
    if (delivered == failing->second) return false;
    if (line_ends) ++delivered;
    stopped_by_sink = !sink(piece, line_ends);
    return !stopped_by_sink;
  });
  if (stopped_by_sink) return {};
  return std::make_error_code(std::errc::io_error);
}

std::error_code SimPlatform::StartProgram(const std::string& command) {
  const bool fails = failing_starts_.contains(command) || command.size() > longest_command_;
  starts_.push_back({now_, command, !fails});
  if (fails) return std::make_error_code(std::errc::no_such_file_or_directory);
  return {};
}

void SimPlatform::UnloadAndExit(platform::ExitStatus status) {
  schedule_.SetEnabled(false, now_);
  throw ProgramEnded{status};
}

void SimPlatform::SetEnabled(bool enabled) {
  schedule_.SetEnabled(enabled, now_);
  timer_ever_enabled_ = timer_ever_enabled_ || enabled;
}

void SimPlatform::SetInterval(Millis interval) { schedule_.SetInterval(interval, now_); }

void SimPlatform::HoldTicksWhileSwamped(Millis most) { schedule_.HoldWhileSwamped(pressure_, most); }

void SimPlatform::SetPressure(PressureScript preferred, PressureScript fallback) {
  preferred_.script = std::move(preferred);
  fallback_.script = std::move(fallback);
}

std::optional<bool> SimPlatform::ScriptedGauge::Look(Time now) {
  if (!script) return std::nullopt;
  const auto from = last_.value_or(now);
  last_ = now;
  return script(std::chrono::duration_cast<Millis>(from), std::chrono::duration_cast<Millis>(now));
}

}  // namespace orvane::sim
