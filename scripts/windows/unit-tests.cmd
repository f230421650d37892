@echo off
rem Runs the cross-built unit test programs in folder %1, which holds them
rem with every DLL and Qt plugin they load (as the Windows check leaves them
rem in build\windows-mingw\unit-tests). Runs the same on Windows and under
rem wine. Ends with "PASS: ..." and status 0, or "FAIL: ..." and status 1.
setlocal EnableExtensions
set "QT_QPA_PLATFORM=offscreen"
rem the worker the conversion tests start is the program beside them
set "QUORVEL_EXECUTABLE=%~f1\quorvel.exe"
set "failed=0"
set "ran=0"
rem (wine's "for" finds no files for a quoted pattern: the folder is entered)
pushd "%~1"
if errorlevel 1 exit /b 1
for %%t in (*_tests.exe) do (
  set /a ran+=1
  echo --- %%t
  "%%~ft" --gtest_brief=1
  if errorlevel 1 set "failed=1"
)
popd
if "%ran%"=="0" (
  echo FAIL: no test programs in %1
  exit /b 1
)
if "%failed%"=="1" (
  echo FAIL: unit tests failed
  exit /b 1
)
echo PASS: %ran% unit test programs
exit /b 0
