@echo off
rem Installs Quorvel from its installer silently for the current user,
rem checks the files, the Start menu entry and the registration with
rem Settings > Apps, starts the installed program once and closes it, then
rem uninstalls it and checks that nothing of it is left. Runs the same on
rem Windows and under wine.
rem
rem Usage: installed-check.cmd INSTALLER VERSION
rem Ends with "PASS: ..." and status 0, or "FAIL: ..." and status 1.
rem (A called label's status is read with "if errorlevel": wine's cmd takes
rem "call :label || ..." as failed whenever the label ends inside an "if".)
setlocal EnableExtensions EnableDelayedExpansion
set "installer=%~f1"
set "version=%~2"
set "app_dir=%LOCALAPPDATA%\Programs\Quorvel"
set "shortcut=%APPDATA%\Microsoft\Windows\Start Menu\Programs\Quorvel.lnk"
set "key=HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

if not exist "%installer%" (
  call :fail "no installer at %installer%"
  exit /b 1
)

start "" /wait "%installer%" /S
if not exist "%app_dir%\bin\quorvel.exe" (
  call :fail "nothing installed at %app_dir%"
  exit /b 1
)
for %%f in (bin\Qt6Core.dll bin\Qt6Gui.dll bin\Qt6Widgets.dll bin\platforms\qwindows.dll bin\styles\qwindowsvistastyle.dll bin\translations\qtbase_ja.qm Uninstall.exe) do (
  if not exist "%app_dir%\%%f" (
    call :fail "the installer did not put %%f in %app_dir%"
    exit /b 1
  )
)
echo ok: installed for the current user in %app_dir%
if not exist "%shortcut%" (
  call :fail "no Start menu entry at %shortcut%"
  exit /b 1
)
echo ok: Start menu entry %shortcut%

call :expect_value DisplayName "Quorvel"
if errorlevel 1 exit /b 1
call :expect_value DisplayVersion "%version%"
if errorlevel 1 exit /b 1
call :expect_value Publisher "Quorvel"
if errorlevel 1 exit /b 1
call :expect_value DisplayIcon "%app_dir%\bin\quorvel.exe,0"
if errorlevel 1 exit /b 1
rem the uninstaller's path is registered in quotes; the value is compared without them
call :expect_value UninstallString "%app_dir%\Uninstall.exe"
if errorlevel 1 exit /b 1
call :expect_value EstimatedSize
if errorlevel 1 exit /b 1
echo ok: registered with Settings ^> Apps under the current user

start "" "%app_dir%\bin\quorvel.exe"
call :wait_for_process_count 1
if errorlevel 1 (
  call :fail "the installed quorvel.exe did not start"
  exit /b 1
)
echo ok: the installed quorvel.exe started
taskkill /im quorvel.exe >nul 2>&1
call :wait_for_process_count 0
if errorlevel 1 (
  taskkill /f /im quorvel.exe >nul 2>&1
  call :fail "quorvel.exe did not end when asked to close"
  exit /b 1
)
echo ok: it closed when asked

rem The uninstaller copies itself elsewhere and removes the folder from there.
start "" /wait "%app_dir%\Uninstall.exe" /S
for /l %%i in (1,1,60) do (
  if not exist "%app_dir%" goto uninstalled
  call :sleep_a_second
)
:uninstalled
if exist "%app_dir%" (
  call :fail "the uninstaller left %app_dir%"
  exit /b 1
)
if exist "%shortcut%" (
  call :fail "the uninstaller left the Start menu entry"
  exit /b 1
)
reg query "%key%" >nul 2>&1
if not errorlevel 1 (
  call :fail "the uninstaller left the registration %key%"
  exit /b 1
)
echo ok: uninstalled: no file, Start menu entry or registration left
echo PASS: the installer as the current user
exit /b 0

rem :expect_value NAME [VALUE]: the registration's value NAME is exactly
rem VALUE (quotes aside), or with no VALUE, present and not 0
:expect_value
set "found="
for /f "tokens=1,2,*" %%a in ('reg query "%key%" /v %1 2^>nul') do (
  if /i "%%a"=="%1" set "found=%%~c"
)
if "%~2"=="" (
  if not "!found!"=="" if not "!found!"=="0x0" exit /b 0
  call :fail "the registration has no %1"
  exit /b 1
)
if "!found!"=="%~2" exit /b 0
call :fail "the registration's %1 is [!found!], not [%~2]"
exit /b 1

rem :wait_for_process_count N: waits up to 30 s until N quorvel.exe run
:wait_for_process_count
for /l %%i in (1,1,30) do (
  call :count_processes
  if "!count!"=="%1" exit /b 0
  call :sleep_a_second
)
exit /b 1

rem :count_processes: sets count to the number of quorvel.exe running. wmic
rem where there is one (wine's tasklist prints nothing), else tasklist.
:count_processes
set "count=0"
where wmic >nul 2>&1
if errorlevel 1 (
  for /f "tokens=1" %%p in ('tasklist /nh 2^>nul') do if /i "%%p"=="quorvel.exe" set /a count+=1
) else (
  for /f "skip=1 tokens=1" %%p in ('wmic process get name 2^>nul') do if /i "%%p"=="quorvel.exe" set /a count+=1
)
exit /b 0

:fail
echo FAIL: %~1
exit /b 1

rem (wine has no timeout.exe; ping waits a second between its two echoes)
:sleep_a_second
ping -n 2 127.0.0.1 >nul 2>&1
exit /b 0
