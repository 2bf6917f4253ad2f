/*
 * Declares starting processes directly through CreateProcessW or through the shell, reading their
 * exit codes and a module's file name, with the structures these calls fill.
 */
#pragma once

#include "winapi/decl/library.h"
#include "winapi/decl/registry.h"
#include "winapi/decl/types.h"

struct HWND__;
using HWND = HWND__*;

#define SW_SHOWNORMAL 1
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u

/* cb must hold sizeof(STARTUPINFOW) before the call, as the Wine test helper sets it. */
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

/* CreateProcessW fills both handles, and the caller closes each one, including the thread handle. */
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
/* GetExitCodeProcess reports 259 while a process is still running, so a program exiting with 259
   looks still alive; wait on the handle first. */
#define STILL_ACTIVE 259u

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

/* cbSize must be sizeof(SHELLEXECUTEINFOW), and hProcess is filled only when fMask holds
   SEE_MASK_NOCLOSEPROCESS. */
struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
