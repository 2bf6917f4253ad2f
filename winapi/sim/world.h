// The simulated Windows world on Linux. Tests arrange it, run product code against the Windows
// calls it implements, and look at it afterwards. It knows nothing about Tallyhand.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/win32.h"

namespace winsim {

// Puts every part of the world back to its empty state.
void resetWorld();

// ---- Calls and injected failures of every area except the registry and the files ------------

// One call as the product made it: its text arguments (a null pointer as nullopt) and its other
// arguments as numbers, each in the order the function takes them, and what it answered. Registry
// and file calls appear here too, as key and value name (path) with the status (error); their
// full records are in registry().calls() and files().calls().
struct ApiCall {
  std::string function;
  std::vector<std::optional<std::wstring>> texts;
  std::vector<std::int64_t> numbers;
  std::int64_t result = 0;
};

// A text argument as the log keeps it.
inline std::optional<std::wstring> argText(const wchar_t* text) {
  return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
}

class CallLog {
 public:
  void add(ApiCall call) { calls_.push_back(std::move(call)); }
  const std::vector<ApiCall>& all() const { return calls_; }
  std::vector<ApiCall> of(const std::string& function) const;
  std::size_t count(const std::string& function) const;
  // The functions called, in order, e.g. {"CreateMutexW", "WaitForSingleObject", ...}.
  std::vector<std::string> functions() const;
  void reset() { calls_.clear(); }

 private:
  std::vector<ApiCall> calls_;
};

CallLog& calls();

// Makes the next `times` calls of a function fail with `code`: the HRESULT of a COM call, the
// status of a registry or Windows Installer call, the error GetLastError reports after any other
// call. Or makes the k-th call that can fail fail, whatever its function, with that function's
// usual failure. Calls that close, release or free are never failed and not counted.
class Faults {
 public:
  static constexpr std::size_t kAlways = std::numeric_limits<std::size_t>::max();

  void inject(const std::string& function, std::int64_t code, std::size_t times = kAlways);
  // Counted from 1 since the last reset; 0 fails none.
  void failCall(std::size_t k) { failAt_ = k; }
  // Calls that could have failed since the last reset: a clean run's count bounds a sweep.
  std::size_t fallibleCalls() const { return counted_; }
  // The function of the k-th call, once it has failed.
  const std::string& failedCall() const { return failed_; }
  // The code to fail with, if the current call of `function` is to fail; `usual` when it is the
  // k-th call.
  std::optional<std::int64_t> take(const std::string& function, std::int64_t usual);
  void reset() {
    pending_.clear();
    failAt_ = 0;
    counted_ = 0;
    failed_.clear();
  }

 private:
  struct Pending {
    std::int64_t code;
    std::size_t times;
  };
  std::map<std::string, Pending> pending_;
  std::size_t failAt_ = 0;
  std::size_t counted_ = 0;
  std::string failed_;
};

Faults& faults();

// ---- Kernel handles -------------------------------------------------------------------------

// Anything a HANDLE can stand for (mutex, file, process, ...). Closing the last handle to it
// destroys it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class HandleTable {
 public:
  HANDLE open(std::shared_ptr<KernelObject> object, std::string kind);
  std::shared_ptr<KernelObject> find(HANDLE handle) const;
  bool close(HANDLE handle);
  // Kinds of the handles still open, e.g. {"file"}; empty when everything opened was closed.
  std::vector<std::string> openKinds() const;
  void reset();

 private:
  struct Entry {
    std::shared_ptr<KernelObject> object;
    std::string kind;
  };
  std::map<std::uintptr_t, Entry> open_;
  std::uintptr_t next_ = 0x100;
};

HandleTable& handles();

// ---- Files ----------------------------------------------------------------------------------

// One call of a file function as the product made it.
struct FileCall {
  std::string function;
  std::wstring
      path;  // as the caller spelled it (CreateFileW), or the path the handle was opened by
  DWORD access = 0;
  DWORD shareMode = 0;
  DWORD disposition = 0;
  DWORD flagsAndAttributes = 0;
  DWORD bytesRequested = 0;  // ReadFile
  DWORD bytesDone = 0;       // ReadFile
  bool ok = false;
  DWORD error = ERROR_SUCCESS;  // GetLastError after a failed call
};

// Files by full path, compared without regard to case. Opening honours share modes against every
// other open of the same file, including those of "other processes" (holdOpen).
class FileSystem {
 public:
  void reset();

  void putFile(const std::wstring& path, std::vector<std::uint8_t> contents);
  std::optional<std::vector<std::uint8_t>> contents(const std::wstring& path) const;

  // Another process opens `path` with this access and share mode and keeps it open until reset.
  void holdOpen(const std::wstring& path, DWORD access, DWORD shareMode);

  // Read number `index` (counted from 0 over every handle to `path`) fails with `error`; or
  // succeeds delivering at most `bytes`.
  void failRead(const std::wstring& path, std::size_t index, DWORD error);
  void shortRead(const std::wstring& path, std::size_t index, DWORD bytes);

  const std::vector<FileCall>& calls() const { return calls_; }

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }
  // Also into calls(), which keeps the order of every simulated call.
  void log(FileCall call);

  FileSystem();
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<FileCall> calls_;
};

FileSystem& files();

// ---- Registry -------------------------------------------------------------------------------

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// One call of a registry function as the product made it. `key` is the full path of the key the
// call worked on ("HKLM\Software\..."), as the caller spelled it.
struct RegCall {
  std::string function;
  std::wstring key;
  std::wstring valueName;
  REGSAM sam = 0;
  DWORD options = 0;
  DWORD index = 0;  // RegEnumValueW
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  LSTATUS status = ERROR_SUCCESS;
};

// Keys are named by their full path with the root's short name: L"HKLM\\Software\\Orvane".
// Names of keys and values compare without regard to case, as on Windows.
class Registry {
 public:
  void reset();

  void createKey(const std::wstring& path);
  bool keyExists(const std::wstring& path) const;
  void setValue(const std::wstring& path, const std::wstring& name, RegValue value);
  std::optional<RegValue> value(const std::wstring& path, const std::wstring& name) const;
  // Value names of a key in the order they were first written.
  std::vector<std::wstring> valueNames(const std::wstring& path) const;

  // Failures to inject. Opening or creating `path` answers `status` (e.g. ERROR_ACCESS_DENIED);
  // with `writeOnly`, only when the caller asks for write access.
  void failOpen(const std::wstring& path, LSTATUS status, bool writeOnly = false);
  // Writing or deleting (or reading) value `name` under `path` answers `status`; reading only
  // after `succeedFirst` queries of it have been answered as usual.
  void failSetValue(const std::wstring& path, const std::wstring& name, LSTATUS status);
  void failQueryValue(const std::wstring& path, const std::wstring& name, LSTATUS status,
                      std::size_t succeedFirst = 0);

  const std::vector<RegCall>& calls() const { return calls_; }
  // Number of keys opened and not yet closed.
  std::size_t openKeys() const;

  // Used by the simulated functions.
  struct Impl;
  Impl& impl() { return *impl_; }
  // Also into calls(), which keeps the order of every simulated call.
  void log(RegCall call);

  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<RegCall> calls_;
};

Registry& registry();

// Bytes of a text as Windows stores it: 2-byte little-endian UTF-16 units, no terminator.
std::vector<std::uint8_t> utf16Bytes(const std::wstring& text);
RegValue dwordValue(std::uint32_t value);
RegValue stringValue(const std::wstring& text, bool withTerminator = false);

// ---- Named mutexes ---------------------------------------------------------------------------

class Mutexes {
 public:
  void reset() { state_.clear(); }
  // Another process owns the mutex and keeps it longer than anyone waits.
  void holdElsewhere(const std::wstring& name);
  // Its owner ended while owning it: the next wait answers WAIT_ABANDONED and takes it.
  void abandon(const std::wstring& name);
  // Whether this process owns it now (acquired and not yet released).
  bool ownedHere(const std::wstring& name) const;

  // Used by the simulated functions.
  enum class Owner { none, here, elsewhere, abandoned };
  struct State {
    Owner owner = Owner::none;
    int count = 0;
  };
  State& state(const std::wstring& name) { return state_[name]; }

 private:
  std::map<std::wstring, State> state_;
};

Mutexes& mutexes();

// ---- Processes, the shell, the running program ----------------------------------------------

class Processes {
 public:
  void reset();

  // What GetModuleFileNameW answers for the running program.
  void setModulePath(const std::wstring& path) { modulePath_ = path; }
  const std::wstring& modulePath() const { return modulePath_; }
  // CreateProcessW starts a program whose file exists in files(); a name without a folder is
  // looked for in this directory only.
  void setCurrentDirectory(const std::wstring& path) { currentDirectory_ = path; }
  const std::wstring& currentDirectory() const { return currentDirectory_; }

  // ShellExecuteExW runs the child at once: `child` is what it does, its result the exit code.
  // By default a child exits with 0 and does nothing.
  void onShellExecute(std::function<DWORD()> child) { child_ = std::move(child); }
  DWORD runChild() const { return child_ ? child_() : 0; }
  // ShellExecuteExW succeeds without handing back a process handle.
  void shellGivesNoProcess(bool value = true) { noProcess_ = value; }
  bool shellGivesNoProcessHandle() const { return noProcess_; }

 private:
  std::wstring modulePath_ = L"C:\\Program Files\\App\\app.exe";
  std::wstring currentDirectory_ = L"C:\\Users\\user";
  std::function<DWORD()> child_;
  bool noProcess_ = false;
};

Processes& processes();

// ---- COM and OLE Automation ------------------------------------------------------------------

// Automation servers by ProgID. An instance is an IDispatch that answers property reads by
// dispatch identifier with a text, or fails.
class Com {
 public:
  void reset();

  void registerServer(const std::wstring& progId, const CLSID& clsid, const IID& iid);
  void setProperty(DISPID id, const std::wstring& text);
  // The read fails with `result`; with a description it comes as DISP_E_EXCEPTION carrying both.
  void failProperty(DISPID id, HRESULT result, const std::wstring& description = L"");
  // CoCreateInstance succeeds without handing back an object.
  void createsNoObject(bool value = true) { noObject_ = value; }

  // Leak checks: CoInitialize calls not yet balanced, objects not yet released, strings not freed.
  int initialised() const { return initialised_; }
  std::size_t instancesCreated() const { return created_; }
  std::size_t liveObjects() const { return live_; }
  std::size_t liveStrings() const;

  // Used by the simulated functions.
  struct Server {
    CLSID clsid;
    IID iid;
  };
  struct Answer {
    HRESULT result = S_OK;
    std::wstring text;
    std::wstring description;
  };
  const Server* serverByProgId(const std::wstring& progId) const;
  const Server* serverByClsid(const CLSID& clsid) const;
  const Answer* answer(DISPID id) const;
  bool givesNoObject() const { return noObject_; }
  // CoInitialize (+1) and CoUninitialize (-1); whether this was the first initialisation.
  bool countInitialise(int change);
  // An object made (+1) or destroyed (-1).
  void countObject(int change);

 private:
  int initialised_ = 0;
  std::size_t created_ = 0;
  std::size_t live_ = 0;
  std::map<std::wstring, Server> servers_;  // by folded ProgID
  std::map<DISPID, Answer> answers_;
  bool noObject_ = false;
};

Com& com();

// "{000208D5-0000-0000-C000-000000000046}"
std::wstring guidText(const GUID& guid);

// ---- Simulated libraries ---------------------------------------------------------------------

// Libraries that exist only in the simulation, served by LoadLibraryW and by GetProcAddress by
// name or by ordinal. After a reset the simulation's msi.dll is there, exporting
// MsiEnumFeaturesW (43) and MsiQueryFeatureStateW (111). Other names go to the dynamic loader.
class Modules {
 public:
  struct Export {
    std::string name;
    WORD ordinal;
    FARPROC proc;
  };

  void reset();
  void add(const std::wstring& fileName, std::vector<Export> exports);
  // Loads not yet given back with FreeLibrary.
  std::size_t loaded() const;

  // Used by the simulated functions.
  struct Module {
    std::wstring name;  // folded
    std::vector<Export> exports;
    std::size_t loads = 0;
  };
  Module* find(const std::wstring& fileName);
  Module* byHandle(HMODULE module);

 private:
  std::vector<std::unique_ptr<Module>> modules_;
};

Modules& modules();

// ---- The Windows Installer -------------------------------------------------------------------

class Installer {
 public:
  void reset() { products_.clear(); }
  // A product and its features, in the order the installer lists them.
  void addProduct(const std::wstring& productCode,
                  std::vector<std::pair<std::wstring, INSTALLSTATE>> features);

  const std::vector<std::pair<std::wstring, INSTALLSTATE>>* features(
      const std::wstring& productCode) const;

 private:
  std::map<std::wstring, std::vector<std::pair<std::wstring, INSTALLSTATE>>> products_;
};

Installer& installer();

// ---- Resources and message boxes -------------------------------------------------------------

class Resources {
 public:
  void reset();
  // A string table in Windows' layout: blocks of 16 strings, each a 16-bit length and its units.
  void addStringTable(HMODULE module, WORD language, const std::map<UINT, std::wstring>& strings);
  // Any resource as raw bytes, e.g. a string block cut short.
  void addResource(HMODULE module, WORD type, WORD name, WORD language,
                   std::vector<std::uint8_t> data);
  // The language a neutral lookup prefers when the resource exists in several.
  void setUserLanguage(WORD language) { userLanguage_ = language; }

  // Used by the simulated functions.
  struct Entry {
    HMODULE module;
    WORD type;
    WORD name;
    WORD language;
    std::vector<std::uint8_t> data;
  };
  const Entry* find(HMODULE module, WORD type, WORD name, WORD language) const;
  bool holds(const Entry* entry) const;

 private:
  std::vector<std::unique_ptr<Entry>> entries_;
  WORD userLanguage_ = 1033;
};

Resources& resources();

}  // namespace winsim
