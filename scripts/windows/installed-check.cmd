@echo off
rem Installs Quorvel from its installer silently for the current user,
rem checks the files, the Start menu entry and the registration with
rem Settings > Apps, starts the installed program once and closes it, then
rem uninstalls it and checks that nothing of it is left. Runs the same on
rem Windows and under wine.
rem
rem Usage: installed-check.cmd INSTALLER VERSION
rem Ends with "PASS: ..." and status 0, or "FAIL: ..." and status 1.
setlocal EnableExtensions EnableDelayedExpansion
set "installer=%~f1"
set "version=%~2"
set "app_dir=%LOCALAPPDATA%\Programs\Quorvel"
set "shortcut=%APPDATA%\Microsoft\Windows\Start Menu\Programs\Quorvel.lnk"
set "key=HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

if not exist "%installer%" call :fail "no installer at %installer%" & exit /b 1

start "" /wait "%installer%" /S
if not exist "%app_dir%\bin\quorvel.exe" call :fail "nothing installed at %app_dir%" & exit /b 1
for %%f in (bin\Qt6Core.dll bin\Qt6Gui.dll bin\Qt6Widgets.dll bin\platforms\qwindows.dll bin\styles\qwindowsvistastyle.dll bin\translations\qtbase_ja.qm Uninstall.exe) do (
  if not exist "%app_dir%\%%f" call :fail "the installer did not put %%f in %app_dir%" & exit /b 1
)
echo ok: installed for the current user in %app_dir%
if not exist "%shortcut%" call :fail "no Start menu entry at %shortcut%" & exit /b 1
echo ok: Start menu entry %shortcut%

call :expect_value DisplayName "Quorvel" || exit /b 1
call :expect_value DisplayVersion "%version%" || exit /b 1
call :expect_value Publisher "Quorvel" || exit /b 1
call :expect_value DisplayIcon "%app_dir%\bin\quorvel.exe,0" || exit /b 1
reg query "%key%" /v UninstallString | find /i "%app_dir%\Uninstall.exe" >nul || (call :fail "the registration names no uninstaller in %app_dir%" & exit /b 1)
reg query "%key%" /v EstimatedSize | findstr /r /c:"REG_DWORD *0x[0-9a-f]*[1-9a-f]" >nul || (call :fail "no size in the registration" & exit /b 1)
echo ok: registered with Settings ^> Apps under the current user

start "" "%app_dir%\bin\quorvel.exe"
call :wait_for_process_count 1 || (call :fail "the installed quorvel.exe did not start" & exit /b 1)
echo ok: the installed quorvel.exe started
taskkill /im quorvel.exe >nul 2>&1
call :wait_for_process_count 0 || (taskkill /f /im quorvel.exe >nul 2>&1 & call :fail "quorvel.exe did not end when asked to close" & exit /b 1)
echo ok: it closed when asked

rem The uninstaller copies itself elsewhere and removes the folder from there.
start "" /wait "%app_dir%\Uninstall.exe" /S
for /l %%i in (1,1,60) do (
  if not exist "%app_dir%" goto uninstalled
  timeout /t 1 /nobreak >nul 2>&1
)
:uninstalled
if exist "%app_dir%" call :fail "the uninstaller left %app_dir%" & exit /b 1
if exist "%shortcut%" call :fail "the uninstaller left the Start menu entry" & exit /b 1
reg query "%key%" >nul 2>&1 && (call :fail "the uninstaller left the registration %key%" & exit /b 1)
echo ok: uninstalled: no file, Start menu entry or registration left
echo PASS: the installer as the current user
exit /b 0

rem :expect_value NAME VALUE: the registration's value NAME is exactly VALUE
:expect_value
set "found="
for /f "skip=2 tokens=2,*" %%a in ('reg query "%key%" /v %1 2^>nul') do set "found=%%b"
if not "!found!"=="%~2" (
  call :fail "the registration's %1 is [!found!], not [%~2]"
  exit /b 1
)
exit /b 0

rem :wait_for_process_count N: waits up to 30 s until N quorvel.exe run
:wait_for_process_count
for /l %%i in (1,1,30) do (
  set "count=0"
  for /f %%p in ('tasklist /fi "imagename eq quorvel.exe" /nh 2^>nul ^| find /i /c "quorvel.exe"') do set "count=%%p"
  if "!count!"=="%1" exit /b 0
  timeout /t 1 /nobreak >nul 2>&1
)
exit /b 1

:fail
echo FAIL: %~1
exit /b 1
