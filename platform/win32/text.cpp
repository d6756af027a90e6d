// Conversions between the launcher's UTF-8 and the wide characters of the
// Windows API, the argument string, and where orvane.exe is.
#include <algorithm>
#include <climits>

#include "platform/win32/win32_platform.h"

namespace orvane::platform::win32 {

std::string ToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

std::wstring ToWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string WithoutQuotes(std::string arguments) {
  if (arguments.size() >= 2 && arguments.front() == '"') {
    const auto close = arguments.find('"', 1);
    // Around the whole string, or around the first field (the list's path).
    if (close == arguments.size() - 1 || (close != std::string::npos && arguments[close + 1] == '|')) {
      arguments.erase(close, 1);
      arguments.erase(0, 1);
    }
  }
  return arguments;
}

std::wstring QuotedArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only before a quote; the quote itself escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t at = std::min(text.find_first_not_of(" \t"), text.size()); at < text.size();) {
    const auto end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = std::min(text.find_first_not_of(" \t", end), text.size());
  }
  return words;
}

std::string_view AfterWords(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t word = 0; word < count && at < text.size(); ++word) {
    at = std::min(text.find_first_of(" \t", at), text.size());
    at = std::min(text.find_first_not_of(" \t", at), text.size());
  }
  return text.substr(at);
}

std::wstring OwnFolder() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return {};
    if (length < self.size()) {
      self.resize(length);
      return self.substr(0, self.find_last_of(L'\\') + 1);
    }
    self.resize(self.size() * 2);  // a long path: try again with room for it
  }
}

std::wstring ArgumentsAfterProgramName(const wchar_t* command_line) {
  const wchar_t* at = command_line;
  // The program's name: up to the closing quote when it starts with one,
  // else up to the first blank. No escapes apply to it.
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

}  // namespace orvane::platform::win32
