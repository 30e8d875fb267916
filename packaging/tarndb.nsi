; The TarnDB installer for Windows, built by packaging/windows_packages.cmake with makensis:
;   makensis -DVERSION=1.05 -DBITS=64 -DUPDATE_SERIAL=<serial of this release's update description>
;            -DFILES=<folder of generated .nsh lists> -DLICENSE=<LICENSE.txt> -DOUTFILE=<setup.exe> tarndb.nsi
; Installs TarnDB Explorer, the tarn tool, the help and the library for developers into one
; program folder, adds Start-menu entries and opens .kvr files with the explorer. The
; uninstaller deletes the files it installed and nothing else: databases, the explorer's
; settings (kvrexplore.ini beside the program) and layout files stay where they are, and so does
; the machine-wide update mark (HKLM\Software\TarnDB\Updater, HighestSerial): the explorer
; refuses update descriptions older than it, for every user, so it only ever rises.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include x64.nsh
!include LogicLib.nsh

!define PRODUCT "TarnDB"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarnDB"
!define PRODUCT_KEY "Software\TarnDB"
!define FILE_CLASS "TarnDB.Database"

!if ${BITS} == 64
  Target amd64-unicode
  InstallDir "$PROGRAMFILES64\TarnDB"
  Name "TarnDB ${VERSION} (64-bit)"
!else
  Target x86-unicode
  InstallDir "$PROGRAMFILES\TarnDB"
  Name "TarnDB ${VERSION}"
!endif
OutFile "${OUTFILE}"
InstallDirRegKey HKLM "${PRODUCT_KEY}" "InstallDir"
BrandingText "TarnDB ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "TarnDB"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "TarnDB ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) the TarnDB developers"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kvrexplore.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start TarnDB Explorer"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  !if ${BITS} == 64
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This is the 64-bit TarnDB; this Windows runs 32-bit programs only." /SD IDOK
      Abort
    ${EndIf}
    SetRegView 64
  !endif
FunctionEnd

Function un.onInit
  !if ${BITS} == 64
    SetRegView 64
  !endif
FunctionEnd

Section "TarnDB Explorer and help" SectionExplorer
  SectionIn RO
  SetShellVarContext all
  !include "${FILES}/install_runtime.nsh"
  !include "${FILES}/install_explorer.nsh"

  ; Start menu.
  CreateDirectory "$SMPROGRAMS\TarnDB"
  CreateShortcut "$SMPROGRAMS\TarnDB\TarnDB Explorer.lnk" "$INSTDIR\kvrexplore.exe"
  !include "${FILES}/help_shortcuts.nsh"
  CreateShortcut "$SMPROGRAMS\TarnDB\Uninstall TarnDB.lnk" "$INSTDIR\uninstall.exe"

  ; .kvr files open in the explorer, which takes database paths on its command line.
  WriteRegStr HKLM "Software\Classes\.kvr" "" "${FILE_CLASS}"
  WriteRegStr HKLM "Software\Classes\${FILE_CLASS}" "" "TarnDB database"
  WriteRegStr HKLM "Software\Classes\${FILE_CLASS}\DefaultIcon" "" "$INSTDIR\kvrexplore.exe,0"
  WriteRegStr HKLM "Software\Classes\${FILE_CLASS}\shell\open\command" "" '"$INSTDIR\kvrexplore.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; Uninstaller and its entry in the system's list of programs.
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${PRODUCT_KEY}" "Version" "${VERSION}"
  ; The update mark, where only administrators can write: raised to this release's serial,
  ; never lowered by installing an older release over a newer one.
  ReadRegStr $0 HKLM "${PRODUCT_KEY}\Updater" "HighestSerial"
  StrCpy $1 1
  ${If} $0 != ""
    System::Int64Op ${UPDATE_SERIAL} > $0
    Pop $1
  ${EndIf}
  ${If} $1 <> 0
    WriteRegStr HKLM "${PRODUCT_KEY}\Updater" "HighestSerial" "${UPDATE_SERIAL}"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "TarnDB ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The TarnDB developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kvrexplore.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Command-line tool (tarn)" SectionTool
  !include "${FILES}/install_tool.nsh"
SectionEnd

Section "Library for developers (tarn32.dll, header, import library)" SectionDevelopment
  !include "${FILES}/install_development.nsh"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionExplorer} "TarnDB Explorer, ZLIB.DLL, the help files and the texts."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionTool} "tarn.exe: inspect, check, export, import and maintain databases; tarn_sqlite.dll: the SQLite extension."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDevelopment} "tarn32.dll with include\tarn32.h, lib\libtarn32.a and lib\tarn32.def."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  SetShellVarContext all
  !include "${FILES}/uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\TarnDB\TarnDB Explorer.lnk"
  Delete "$SMPROGRAMS\TarnDB\TarnDB Explorer Help.lnk"
  Delete "$SMPROGRAMS\TarnDB\TarnDB Library Help.lnk"
  Delete "$SMPROGRAMS\TarnDB\Uninstall TarnDB.lnk"
  RMDir "$SMPROGRAMS\TarnDB"

  ; The association goes only while it is still ours.
  ReadRegStr $0 HKLM "Software\Classes\.kvr" ""
  StrCmp $0 "${FILE_CLASS}" 0 +2
    DeleteRegKey HKLM "Software\Classes\.kvr"
  DeleteRegKey HKLM "Software\Classes\${FILE_CLASS}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKLM "${PRODUCT_KEY}" "InstallDir"
  DeleteRegValue HKLM "${PRODUCT_KEY}" "Version"
  DeleteRegKey /ifempty HKLM "${PRODUCT_KEY}"
SectionEnd
