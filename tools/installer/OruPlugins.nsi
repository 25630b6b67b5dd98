; The Windows installer, built by tools/make-packages.sh (which passes VERSION,
; VERSION_MAJOR/MINOR/PATCH, VENDOR, HOMEPAGE, STAGE and OUTFILE). STAGE holds
; products.nsh (the list of products) and two copies of every bundle: x64/ for
; the 64-bit Common Files\VST3, x86/ (the 32-bit module alone) for the folder
; 32-bit hosts search. A 32-bit installer, so it runs on every Windows.
;   setup.exe /S [/PRODUCTS=A,B] [/D=DIR]   silent, only the products named
;   Uninstall.exe /S                          silent removal
; An installed newer version is replaced only when the user agrees; a silent
; install refuses (exit code 2).
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include StrFunc.nsh
!include Sections.nsh
!include "${STAGE}/products.nsh"

${StrStr}

!define PRODUCT OruPlugins
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Var installedKb

Name "${VENDOR} ${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${VENDOR}\${PRODUCT}"
BrandingText "${VENDOR} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 CompanyName "${VENDOR}"
VIAddVersionKey /LANG=1033 FileDescription "${VENDOR} ${PRODUCT} installer"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright (C) ${VENDOR}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; Bundle folders are replaced whole, so no file of an older version stays.
!macro OruPutBundle FROM TO NAME
  RMDir /r "${TO}\VST3\${NAME}.vst3"
  SetOutPath "${TO}\VST3\${NAME}.vst3"
  File /r "${STAGE}/${FROM}/${NAME}.vst3/*"
  ${GetSize} "${TO}\VST3\${NAME}.vst3" "/S=0K" $0 $1 $2
  IntOp $installedKb $installedKb + $0
!macroend

!macro OruProductSection NAME
  Section "${NAME}"
    ${If} ${RunningX64}
      !insertmacro OruPutBundle x64 $COMMONFILES64 ${NAME}
    ${EndIf}
    ; The 32-bit Common Files: the only one on 32-bit Windows.
    !insertmacro OruPutBundle x86 $COMMONFILES32 ${NAME}
  SectionEnd
!macroend

!macro OruProductRemoval NAME
  RMDir /r "$COMMONFILES32\VST3\${NAME}.vst3"
  ${If} ${RunningX64}
    RMDir /r "$COMMONFILES64\VST3\${NAME}.vst3"
  ${EndIf}
!macroend

Section "-Uninstaller"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
SectionEnd

!insertmacro OruProducts OruProductSection

Section "-Registration"
  WriteRegStr HKLM "${UNINST_KEY}" DisplayName "${VENDOR} ${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" Publisher "${VENDOR}"
  WriteRegStr HKLM "${UNINST_KEY}" URLInfoAbout "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINST_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" UninstallString '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" QuietUninstallString '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" VersionMajor ${VERSION_MAJOR}
  WriteRegDWORD HKLM "${UNINST_KEY}" VersionMinor ${VERSION_MINOR}
  WriteRegDWORD HKLM "${UNINST_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINST_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntOp $0 $0 + $installedKb
  WriteRegDWORD HKLM "${UNINST_KEY}" EstimatedSize $0
SectionEnd

Section "Uninstall"
  !insertmacro OruProducts OruProductRemoval
  DeleteRegKey HKLM "${UNINST_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
SectionEnd

Function .onInit
  StrCpy $installedKb 0
  ${If} ${RunningX64}
    ; The 64-bit registry view, as Add/Remove Programs of a 64-bit system shows it.
    SetRegView 64
    ${If} $INSTDIR == "$PROGRAMFILES\${VENDOR}\${PRODUCT}"
      StrCpy $INSTDIR "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
    ${EndIf}
  ${EndIf}

  ReadRegStr $0 HKLM "${UNINST_KEY}" DisplayVersion
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
        "${PRODUCT} $0 is installed, newer than this installer's ${VERSION}.$\r$\nReplace it with ${VERSION}?" \
        /SD IDNO IDYES replace
      Abort
      replace:
    ${EndIf}
  ${EndIf}

  ; /PRODUCTS=A,B installs only the products named.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PRODUCTS=" $R1
  ${IfNot} ${Errors}
    StrCpy $R3 0
    ${Do}
      ClearErrors
      SectionGetText $R3 $R4
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${If} $R4 != ""
        ${StrStr} $R2 ",$R1," ",$R4,"
        ${If} $R2 == ""
          !insertmacro UnselectSection $R3
        ${EndIf}
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd
