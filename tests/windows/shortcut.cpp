// Makes a shortcut as Explorer does, for the tests of --adopt:
//
//   orvane_shortcut.exe LNK TARGET [ARGUMENTS [FOLDER [SHOW]]]
//
// FOLDER, when given and not empty, is the folder the target starts in;
// SHOW, how its window starts (7: minimized, as Explorer's "Run" box sets).
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
    return 4;
  }
  link->SetPath(argv[2]);
  if (argc > 3) link->SetArguments(argv[3]);
  if (argc > 4 && argv[4][0] != L'\0') link->SetWorkingDirectory(argv[4]);
  if (argc > 5) link->SetShowCmd(_wtoi(argv[5]));
  IPersistFile* file = nullptr;
  int status = 5;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    status = SUCCEEDED(file->Save(argv[1], TRUE)) ? 0 : 6;
    file->Release();
  }
  link->Release();
  ::CoUninitialize();
  return status;
}
