; The Windows installer of Phosmira: puts Phosmira.aex into the plug-in folder that After Effects
; and Premiere Pro both read, registers an uninstaller in the system's list of programs, and runs
; without a window with /S (for studios that deploy with scripts). Installing over an earlier
; version first runs that version's uninstaller, so nothing of it stays.
;
;   makensis -DVERSION_NSH=FILE -DMODULE=Phosmira.aex -DOUTFILE=SETUP.exe installer.nsi
;
; VERSION_NSH is the version.nsh the property list generator writes (PHOSMIRA_VERSION, ...).
;
; The installer is a 64-bit program, as the module is: 32-bit Windows, where no host could load
; the module, refuses to start it, so it can write nothing there.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "${VERSION_NSH}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

; The host folder: hosts look for plug-ins in it and every folder below it.
!define HOST_FOLDER "$PROGRAMFILES64\Adobe\Common\Plug-ins\7.0\MediaCore"
!define PLUGIN_FOLDER "${HOST_FOLDER}\Phosmira"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Phosmira"
!define UNINSTALLER "Uninstall Phosmira.exe"

Name "Phosmira ${PHOSMIRA_VERSION}"
OutFile "${OUTFILE}"
; Where the uninstaller lives; the module goes to PLUGIN_FOLDER whatever this is.
InstallDir "$PROGRAMFILES64\${PHOSMIRA_PUBLISHER}\Phosmira"
BrandingText "${PHOSMIRA_PUBLISHER}"

; The outermost of the host folders that this installation created ("" when they all existed);
; the uninstaller removes the folders up to it when they are empty, and no others.
Var CreatedFolder

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs Phosmira ${PHOSMIRA_VERSION}, the vector-display beam effect, for After Effects and Premiere Pro on 64-bit Windows.$\r$\n$\r$\nThe effect goes into the plug-in folder that both applications read:$\r$\n${PLUGIN_FOLDER}$\r$\n$\r$\nClose After Effects and Premiere Pro before you continue."
!define MUI_FINISHPAGE_TEXT "Phosmira ${PHOSMIRA_VERSION} is installed.$\r$\n$\r$\nStart After Effects or Premiere Pro: the effect is in the Effect menu (Effects panel in Premiere Pro) under Morvane > Phosmira.$\r$\n$\r$\nTo remove it, use Installed apps (Programs and Features) in Windows' settings."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${PHOSMIRA_VERSION_WITH_BUILD}"
VIFileVersion "${PHOSMIRA_VERSION_WITH_BUILD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Phosmira"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PHOSMIRA_PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Phosmira ${PHOSMIRA_VERSION} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${PHOSMIRA_VERSION_WITH_BUILD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${PHOSMIRA_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright ${PHOSMIRA_PUBLISHER}"

; Runs the uninstaller of an installed version (this one or another) where it lies and waits for
; it; then removes the uninstaller itself, which cannot delete itself while it runs.
Function RemovePrevious
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "Removing the installed version first"
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ${If} $1 != 0
      MessageBox MB_ICONSTOP "The installed version of Phosmira could not be removed (error $1). Close After Effects and Premiere Pro and try again." /SD IDOK
      Abort
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
    RMDir "$0\.."
  ${EndIf}
FunctionEnd

; Sets CreatedFolder to the outermost folder of PLUGIN_FOLDER's path that does not exist yet.
!macro NoteMissing FOLDER
  ${If} $CreatedFolder == ""
  ${AndIfNot} ${FileExists} "${FOLDER}\*.*"
    StrCpy $CreatedFolder "${FOLDER}"
  ${EndIf}
!macroend

Section "Phosmira"
  Call RemovePrevious

  StrCpy $CreatedFolder ""
  !insertmacro NoteMissing "$PROGRAMFILES64\Adobe"
  !insertmacro NoteMissing "$PROGRAMFILES64\Adobe\Common"
  !insertmacro NoteMissing "$PROGRAMFILES64\Adobe\Common\Plug-ins"
  !insertmacro NoteMissing "$PROGRAMFILES64\Adobe\Common\Plug-ins\7.0"
  !insertmacro NoteMissing "${HOST_FOLDER}"
  !insertmacro NoteMissing "${PLUGIN_FOLDER}"

  SetOutPath "${PLUGIN_FOLDER}"
  File "/oname=Phosmira.aex" "${MODULE}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Outside the install folder, so that nothing holds it open.
  SetOutPath "$TEMP"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Phosmira"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PHOSMIRA_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PHOSMIRA_PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "${PHOSMIRA_DESCRIPTION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PluginFolder" "${PLUGIN_FOLDER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "${PLUGIN_FOLDER}" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ReadRegStr $CreatedFolder HKLM "${UNINSTALL_KEY}" "CreatedFolder"
  Delete "${PLUGIN_FOLDER}\Phosmira.aex"
  ; An application that has the module loaded holds it; everything stays as it is then.
  ${If} ${FileExists} "${PLUGIN_FOLDER}\Phosmira.aex"
    MessageBox MB_ICONSTOP "Phosmira.aex is in use. Close After Effects and Premiere Pro and try again." /SD IDOK
    Abort
  ${EndIf}
  ; The plug-in folder, then the host folders this installation created, each only when empty.
  StrCpy $0 "${PLUGIN_FOLDER}"
  RMDir "$0"
  ${If} $CreatedFolder != ""
    ${Do}
      ${If} $0 == $CreatedFolder
      ${OrIf} $0 == ""
        ${Break}
      ${EndIf}
      ${GetParent} "$0" $0
      RMDir "$0"
    ${Loop}
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
