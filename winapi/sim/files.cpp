/*
 * Keeps simulated files in memory, keyed by lowercased path, and serves CreateFileW, ReadFile and
 * GetFileSizeEx from them. Each OpenFile adds itself to its Node's list of opens when built and
 * removes itself when destroyed, so the list always matches the opens alive at that moment:
 * handles held by the handle table and those held here for holdOpen. CreateFileW checks share
 * modes against that list before it opens a handle. ReadFile and GetFileSizeEx find the OpenFile
 * again through the handle. Every function sets the last error and records its call.
 */
#include <algorithm>

#include "text/ascii.h"
#include "winapi/sim/files.h"
#include "winapi/sim/handles.h"
#include "winapi/sim/recorder.h"

namespace winsim {

namespace {

// Node holds pointers to OpenFile, which is defined below it.
struct OpenFile;

struct Node {
  std::wstring path;
  std::vector<std::uint8_t> data;
  // Not owning: the OpenFile constructor and destructor keep this list up to date.
  std::vector<const OpenFile*> opens;  // every open of the file, ours and other processes'
  // Counts ReadFile calls on any handle to this file that get past the handle check, failed ones
  // included; the count is the index looked up in shortReads.
  std::size_t reads = 0;
  // Read index to the most bytes that read may deliver.
  std::map<std::size_t, DWORD> shortReads;
};

bool reads(DWORD access) {
  return (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
}
bool writes(DWORD access) {
  return (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
}

struct OpenFile : KernelObject {
  OpenFile(std::shared_ptr<Node> file, DWORD accessMask, DWORD share)
      : node(std::move(file)), access(accessMask), shareMode(share) {
    node->opens.push_back(this);
  }
  // The OpenFile holds the Node through a shared_ptr, so the Node outlives the files map entry
  // while any open of it exists.
  ~OpenFile() override { std::erase(node->opens, this); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Whether an open with `wanted` access and `share` mode can coexist with this one.
  bool admits(DWORD wanted, DWORD share) const {
    // Checks both ways: the new access against this open's share mode, then this open's access
    // against the new share mode. Example: this open reads and shares reads only; a new read with
    // share 0 fails at the third test.
    if (reads(wanted) && (shareMode & FILE_SHARE_READ) == 0) return false;
    if (writes(wanted) && (shareMode & FILE_SHARE_WRITE) == 0) return false;
    if (reads(access) && (share & FILE_SHARE_READ) == 0) return false;
    if (writes(access) && (share & FILE_SHARE_WRITE) == 0) return false;
    return true;
  }

  std::shared_ptr<Node> node;
  DWORD access;
  DWORD shareMode;
  std::uint64_t position = 0;
};

// Characters Windows refuses in a file name (the path separators and the drive colon aside).
bool validName(const std::wstring& path) {
  // A null file name reaches here as an empty string and is refused.
  if (path.empty()) return false;
  return std::none_of(path.begin(), path.end(), [](wchar_t c) {
    // Colons and backslashes pass anywhere in the path.
    return c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'*' || c == L'?';
  });
}

}  // namespace

struct FileSystem::Impl {
  std::map<std::wstring, std::shared_ptr<Node>> files;  // by folded path
  // Owned here, so clearing this list destroys these opens and takes them off their Nodes.
  std::vector<std::unique_ptr<OpenFile>> held;          // opens of other processes

  std::shared_ptr<Node> find(const std::wstring& path) const {
    const auto it = files.find(text::lowerAscii(path));
    return it == files.end() ? nullptr : it->second;
  }
  Node& node(const std::wstring& path) {
    // A missing entry is created, and it keeps the spelling of this first call as its path even if
    // later calls use another case.
    auto& slot = files[text::lowerAscii(path)];
    if (!slot) slot = std::make_shared<Node>(Node{path, {}, {}, 0, {}});
    return *slot;
  }
};

FileSystem::FileSystem() : impl_(std::make_unique<Impl>()) {}
FileSystem::~FileSystem() = default;

void FileSystem::reset() {
  // Handles opened by CreateFileW live in the handle table, not here. Such an open keeps its old
  // Node alive after this, but the Node can no longer be found by path.
  impl_->held.clear();
  impl_->files.clear();
}

void FileSystem::putFile(const std::wstring& path, std::vector<std::uint8_t> contents) {
  // Replaces the data in place, so existing opens see the new bytes at their unchanged positions.
  impl_->node(path).data = std::move(contents);
}

std::optional<std::vector<std::uint8_t>> FileSystem::contents(const std::wstring& path) const {
  if (const auto node = impl_->find(path)) return node->data;
  return std::nullopt;
}

void FileSystem::holdOpen(const std::wstring& path, DWORD access, DWORD shareMode) {
  // Creates an empty file if the path is unknown, so find below never returns null.
  impl_->node(path);
  impl_->held.push_back(std::make_unique<OpenFile>(impl_->find(path), access, shareMode));
}

void FileSystem::failRead(const std::wstring& path, std::size_t index, DWORD error) {
  recorder().inject(
      "ReadFile", error,
      [path = text::lowerAscii(path)](const ApiCall& call) {
        // For an unknown handle ReadFile logs no path, and such a call never matches.
        return call.texts.at(0) && text::lowerAscii(*call.texts[0]) == path;
      },
      index, 1);
}

void FileSystem::shortRead(const std::wstring& path, std::size_t index, DWORD bytes) {
  // A later call with the same index replaces the earlier limit.
  impl_->node(path).shortReads[index] = bytes;
}

FileSystem& files() {
  static FileSystem instance;
  return instance;
}

namespace {

// Sets the last error before recording. Whatever record returns becomes the simulated function's
// return value.
std::int64_t logged(ApiCall call, DWORD error) {
  SetLastError(error);
  return files().record(std::move(call));
}

std::shared_ptr<OpenFile> openFile(HANDLE handle) {
  // Handles to mutexes, processes or threads cast to null and are treated as unknown.
  return std::dynamic_pointer_cast<OpenFile>(handles().find(handle));
}

}  // namespace

}  // namespace winsim

using winsim::ApiCall;
using winsim::files;

// Opens existing files only: nothing in the product creates one.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  const std::wstring path = fileName != nullptr ? fileName : L"";
  ApiCall call{"CreateFileW",
               {winsim::argText(fileName)},
               {desiredAccess, shareMode, creationDisposition, flagsAndAttributes}};
  const auto node = files().impl().find(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  // An injected fault takes precedence over every check below.
  if (const auto fault = files().fault(call, ERROR_SHARING_VIOLATION)) {
    error = static_cast<DWORD>(*fault);
  } else if (creationDisposition != OPEN_EXISTING) {
    error = ERROR_INVALID_PARAMETER;
  } else if (!winsim::validName(path)) {
    error = ERROR_INVALID_NAME;
  } else if (!node) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (!std::all_of(node->opens.begin(), node->opens.end(), [&](const auto* other) {
               return other->admits(desiredAccess, shareMode);
             })) {
    error = ERROR_SHARING_VIOLATION;
  } else {
    handle = winsim::handles().open(
        std::make_shared<winsim::OpenFile>(node, desiredAccess, shareMode), "file");
  }
  // INVALID_HANDLE_VALUE is logged when the open fails.
  call.result = reinterpret_cast<std::intptr_t>(handle);
  winsim::logged(std::move(call), error);
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  const auto open = winsim::openFile(file);
  ApiCall call{
      "ReadFile", {open ? std::optional(open->node->path) : std::nullopt}, {bytesToRead, 0}, FALSE};
  // Zeroed first, so every failed read reports 0 bytes.
  if (bytesRead != nullptr) *bytesRead = 0;
  const auto fault = files().fault(call, ERROR_ACCESS_DENIED);
  if (!open) return static_cast<BOOL>(winsim::logged(std::move(call), ERROR_INVALID_HANDLE));
  auto& node = *open->node;
  // The index is taken before the fault and access checks, so failed reads use up shortRead
  // indices too.
  const std::size_t index = node.reads++;
  DWORD error = ERROR_SUCCESS;
  if (fault) {
    error = static_cast<DWORD>(*fault);
  } else if (!winsim::reads(open->access)) {
    error = ERROR_ACCESS_DENIED;
  } else if (bytesRead == nullptr) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    // Example: 10 bytes at position 4, 100 asked: left is 6 and count is 6; with shortRead 2 at
    // this index, count is 2 and the position moves to 6.
    const std::uint64_t left =
        open->position < node.data.size() ? node.data.size() - open->position : 0;
    DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(bytesToRead, left));
    if (const auto cut = node.shortReads.find(index); cut != node.shortReads.end())
      count = std::min(count, cut->second);
    // With nothing to deliver the copy is skipped, so a position past the end is never used as an
    // iterator offset.
    if (count != 0)
      std::copy_n(node.data.begin() + open->position, count, static_cast<BYTE*>(buffer));
    open->position += count;
    *bytesRead = count;
    // At end of file the read still succeeds, with 0 delivered.
    call.numbers[1] = count;
    call.result = TRUE;
  }
  return static_cast<BOOL>(winsim::logged(std::move(call), error));
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  const auto open = winsim::openFile(file);
  ApiCall call{"GetFileSizeEx", {open ? std::optional(open->node->path) : std::nullopt}, {}, FALSE};
  DWORD error = ERROR_SUCCESS;
  if (const auto fault = files().fault(call, ERROR_ACCESS_DENIED)) {
    error = static_cast<DWORD>(*fault);
  } else if (open) {
    // The whole file's size, whatever the open's position.
    size->QuadPart = static_cast<std::int64_t>(open->node->data.size());
    call.result = TRUE;
  } else {
    error = ERROR_INVALID_HANDLE;
  }
  return static_cast<BOOL>(winsim::logged(std::move(call), error));
}
