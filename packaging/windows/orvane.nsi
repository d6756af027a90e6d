; The Windows installer: for the user alone, without administrator rights.
; The program goes to %LOCALAPPDATA%\Programs\Orvane, the guide to the Start
; menu, and the installed-programs list gets an entry with the uninstaller.
; Asked (a page, or /LOGIN with /S), it also makes a log-in list at
; %APPDATA%\Orvane\login.txt from a commented example when there is none,
; and starts Orvane with it at log-in (the user's Run key) once it names a
; program. orvane is put on the user's PATH and in App Paths. The uninstaller
; first hands back what --adopt took over (orvane --restore), then takes away
; what the installer wrote and keeps the user's list and records.
;
;   makensis -DVERSION=1.0.8 -DFILES=<folder of the files> -DOUTFILE=<setup.exe> orvane.nsi

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "StrFunc.nsh"
${StrLoc}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APP_PATH_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\orvane.exe"

Name "Orvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Orvane and its guide" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${FILES}\orvane.exe"
  File "${FILES}\orvane-notify.exe"
  File "${FILES}\orvane-measure.exe"
  File "${FILES}\Readme.txt"
  File "${FILES}\login-windows.txt"
  File "${FILES}\orvane-logon-task.xml"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Orvane"
  CreateShortcut "$SMPROGRAMS\Orvane\Orvane guide.lnk" "$INSTDIR\Readme.txt"
  CreateShortcut "$SMPROGRAMS\Orvane\Uninstall Orvane.lnk" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Orvane developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; "orvane", as every message of Orvane's names it, typed in cmd (the
  ; user's PATH) or in the Run dialog (App Paths).
  WriteRegStr HKCU "${APP_PATH_KEY}" "" "$INSTDIR\orvane.exe"
  ReadRegStr $0 HKCU "Environment" "Path"
  ${StrLoc} $1 "$0" "$INSTDIR" ">"
  ${If} $1 == ""
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

Section /o "Start a log-in list with Orvane when I log on" SecLogin
  CreateDirectory "$APPDATA\Orvane"
  ${IfNot} ${FileExists} "$APPDATA\Orvane\login.txt"
    SetOutPath "$APPDATA\Orvane"
    File "/oname=login.txt" "${FILES}\login-template.txt"
  ${EndIf}
  ; Started at log-on once the list names a program (orvane --check says
  ; 65 while it names none): a list of comments alone would show its
  ; message at every log-on.
  nsExec::Exec '"$INSTDIR\orvane.exe" --check "$APPDATA\Orvane\login.txt"'
  Pop $1
  ${If} $1 != 65
    ; The list's path in quotes: it may hold a blank (the user's name).
    StrCpy $0 '"$INSTDIR\orvane.exe" "$APPDATA\Orvane\login.txt"'
    WriteRegStr HKCU "${RUN_KEY}" "Orvane" $0
    ; What the uninstaller may take back: only this value, if still this.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "LogInValue" $0
  ${EndIf}
  ${IfNot} ${Silent}
    ExecShell "open" "notepad.exe" '"$APPDATA\Orvane\login.txt"'
  ${EndIf}
SectionEnd

Function .onInit
  ; /LOGIN: the log-in list too, for silent installs.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LOGIN" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecLogin}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; What --adopt switched off goes back on first: without orvane nothing
  ; would start it. Where that cannot be done, nothing is removed, and the
  ; user is told how to do it by hand.
  ${If} ${FileExists} "$INSTDIR\orvane.exe"
    nsExec::ExecToStack '"$INSTDIR\orvane.exe" --restore'
    Pop $0
    Pop $1
    ${If} $0 != 0
    ${AndIf} $0 != 4
      ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP "Orvane cannot hand back the programs it took over at log-in, so it is not uninstalled:$\r$\n$\r$\n$1$\r$\nMend what it names, or run this in a command prompt, then uninstall again:$\r$\n$\"$INSTDIR\orvane.exe$\" --restore --force"
      ${EndIf}
      SetErrorLevel 75
      Abort
    ${EndIf}
  ${EndIf}
  ; Orvane's log-in value, if it is still the one the installer wrote
  ; (--adopt may have written another: that one is the user's to hand back).
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "LogInValue"
  ReadRegStr $1 HKCU "${RUN_KEY}" "Orvane"
  ${If} $0 != ""
  ${AndIf} $0 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "Orvane"
  ${EndIf}
  ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $2 != ""
    ReadRegStr $0 HKCU "Environment" "Path"
    ${UnStrRep} $0 "$0" ";$2" ""
    ${UnStrRep} $0 "$0" "$2" ""
    ${If} $0 == ""
      DeleteRegValue HKCU "Environment" "Path"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" $0
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  DeleteRegKey HKCU "${APP_PATH_KEY}"
  Delete "$SMPROGRAMS\Orvane\Orvane guide.lnk"
  Delete "$SMPROGRAMS\Orvane\Uninstall Orvane.lnk"
  RMDir "$SMPROGRAMS\Orvane"
  Delete "$INSTDIR\orvane.exe"
  Delete "$INSTDIR\orvane-notify.exe"
  Delete "$INSTDIR\orvane-measure.exe"
  Delete "$INSTDIR\Readme.txt"
  Delete "$INSTDIR\login-windows.txt"
  Delete "$INSTDIR\orvane-logon-task.xml"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
