// orvane-measure.exe: measures each program that a run of orvane.exe
// started, from the job object it runs in, over the first WINDOW_MS after
// its start, and adds the figures to the run's record (platform/measured.h).
//
//   orvane-measure.exe RECORD WINDOW_MS
//
// On its standard input, a line a program: "LINE PID JOB", JOB being the
// job's handle as this process holds it; the input's end is the run's.
// Nobody waits for it: it ends once the last program's window is over or
// all it measures has ended, at most WINDOW_MS + 1 s after the last start.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/measure_line.h"
#include "platform/measured.h"

namespace {

namespace measured = orvane::measured;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Program {
  measured::Program figures;
  std::int64_t started_ns = 0;  // when orvane handed it over, right after its start
  HANDLE job = nullptr;
};

// What the job tells. Where the system keeps no accounting for jobs (Wine
// answers with an error, or with zeros), the CPU time, storage and peak
// memory are not told; whether anything still runs is.
measured::Usage Look(HANDLE job) {
  measured::Usage usage;
  JOBOBJECT_BASIC_AND_IO_ACCOUNTING_INFORMATION accounting{};
  if (::QueryInformationJobObject(job, JobObjectBasicAndIoAccountingInformation, &accounting, sizeof accounting,
                                  nullptr)) {
    // In units of 100 ns.
    usage.cpu_ns = (accounting.BasicInfo.TotalUserTime.QuadPart + accounting.BasicInfo.TotalKernelTime.QuadPart) * 100;
    usage.read_bytes = static_cast<std::int64_t>(accounting.IoInfo.ReadTransferCount);
    usage.written_bytes = static_cast<std::int64_t>(accounting.IoInfo.WriteTransferCount);
    usage.running = accounting.BasicInfo.ActiveProcesses > 0;
  } else {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION basic{};
    if (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &basic, sizeof basic, nullptr)) {
      usage.running = basic.ActiveProcesses > 0;
    }
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // No process runs without memory: a peak of 0 is a system that keeps none.
  if (::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr) &&
      limits.PeakJobMemoryUsed > 0) {
    usage.peak_bytes = static_cast<std::int64_t>(limits.PeakJobMemoryUsed);
  }
  return usage;
}

// One write to the end of the record, shared with orvane.exe's own; a
// moment's sharing clash is tried again.
void AddToRecord(const std::wstring& record, const std::string& line) {
  for (int tries = 0; tries < 50; ++tries) {
    const HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() != ERROR_SHARING_VIOLATION) return;  // pruned meanwhile: no matter
      ::Sleep(10);
      continue;
    }
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    return;
  }
}

// "LINE PID JOB"; none for a line that is not one.
std::optional<Program> ProgramOf(std::string_view text) {
  const auto handed = measured::ReadHanded(text);
  const auto job = handed ? measured::WholeNumber(handed->more) : std::nullopt;
  if (!job || *job == 0) return std::nullopt;
  Program program;
  program.figures.line = handed->line;
  program.figures.source = measured::kFromJob;
  program.started_ns = Now();
  program.job = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(*job));
  return program;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 2;
  const std::wstring record = arguments[1];
  std::int64_t window_ms = 0;
  for (const wchar_t* digit = arguments[2]; *digit != L'\0'; ++digit) {
    if (*digit < L'0' || *digit > L'9' || window_ms > 10'000'000) return 2;
    window_ms = window_ms * 10 + (*digit - L'0');
  }
  if (window_ms <= 0) return 2;
  const std::int64_t window_ns = window_ms * 1'000'000;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);

  std::vector<Program> programs;
  std::string pending;
  bool input_open = input != nullptr && input != INVALID_HANDLE_VALUE;
  std::int64_t last_start = Now();
  for (;;) {
    // What orvane handed over since the last look: a pipe cannot be waited
    // on, so it is looked at as often as the programs are.
    DWORD available = 0;
    while (input_open) {
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        input_open = false;  // orvane has made its last start
        break;
      }
      if (available == 0) break;
      char buffer[4096];
      DWORD got = 0;
      if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) {
        input_open = false;
        break;
      }
      pending.append(buffer, got);
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        if (auto program = ProgramOf(std::string_view(pending).substr(0, end))) {
          last_start = program->started_ns;
          programs.push_back(std::move(*program));
        }
        pending.erase(0, end + 1);
      }
      if (pending.size() > 4096) pending.clear();  // no line of ours is that long
    }
    const auto now = Now();
    for (auto it = programs.begin(); it != programs.end();) {
      const auto since = now - it->started_ns;
      it->figures.Add(since, Look(it->job));
      if (!it->figures.Ended() && since < window_ns) {
        ++it;
        continue;
      }
      AddToRecord(record, it->figures.RecordLine(window_ms));
      ::CloseHandle(it->job);
      it = programs.erase(it);
    }
    if (!input_open && programs.empty()) return 0;
    if (!input_open && now > last_start + window_ns + 1'000'000'000) {
      for (const auto& program : programs) AddToRecord(record, program.figures.RecordLine(window_ms));
      return 0;
    }
    ::Sleep(static_cast<DWORD>(measured::kLookEvery.count()));
  }
}
