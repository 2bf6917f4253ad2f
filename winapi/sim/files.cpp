#include <algorithm>

#include "winapi/sim/fold.h"
#include "winapi/sim/world.h"

namespace winsim {

namespace {

struct OpenFile;

struct Node {
  std::wstring path;
  std::vector<std::uint8_t> data;
  std::vector<const OpenFile*> opens;  // every open of the file, ours and other processes'
  std::size_t reads = 0;
  std::map<std::size_t, DWORD> readFailures;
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
  ~OpenFile() override { std::erase(node->opens, this); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Whether an open with `wanted` access and `share` mode can coexist with this one.
  bool admits(DWORD wanted, DWORD share) const {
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
  if (path.empty()) return false;
  return std::none_of(path.begin(), path.end(), [](wchar_t c) {
    return c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'*' || c == L'?';
  });
}

}  // namespace

struct FileSystem::Impl {
  std::map<std::wstring, std::shared_ptr<Node>> files;  // by folded path
  std::vector<std::unique_ptr<OpenFile>> held;          // opens of other processes

  std::shared_ptr<Node> find(const std::wstring& path) const {
    const auto it = files.find(folded(path));
    return it == files.end() ? nullptr : it->second;
  }
  Node& node(const std::wstring& path) {
    auto& slot = files[folded(path)];
    if (!slot) slot = std::make_shared<Node>(Node{path, {}, {}, 0, {}, {}});
    return *slot;
  }
};

FileSystem::FileSystem() : impl_(std::make_unique<Impl>()) {}
FileSystem::~FileSystem() = default;

void FileSystem::reset() {
  impl_->held.clear();
  impl_->files.clear();
  calls_.clear();
}

void FileSystem::putFile(const std::wstring& path, std::vector<std::uint8_t> contents) {
  impl_->node(path).data = std::move(contents);
}

std::optional<std::vector<std::uint8_t>> FileSystem::contents(const std::wstring& path) const {
  if (const auto node = impl_->find(path)) return node->data;
  return std::nullopt;
}

void FileSystem::holdOpen(const std::wstring& path, DWORD access, DWORD shareMode) {
  impl_->node(path);
  impl_->held.push_back(std::make_unique<OpenFile>(impl_->find(path), access, shareMode));
}

void FileSystem::failRead(const std::wstring& path, std::size_t index, DWORD error) {
  impl_->node(path).readFailures[index] = error;
}

void FileSystem::shortRead(const std::wstring& path, std::size_t index, DWORD bytes) {
  impl_->node(path).shortReads[index] = bytes;
}

void FileSystem::log(FileCall call) {
  winsim::calls().add(ApiCall{call.function, {call.path}, {call.error}, call.ok ? 1 : 0});
  calls_.push_back(std::move(call));
}

FileSystem& files() {
  static FileSystem instance;
  return instance;
}

namespace {

FileCall newCall(const char* function) {
  FileCall call;
  call.function = function;
  return call;
}

BOOL logged(FileCall call) {
  const BOOL ok = call.ok ? TRUE : FALSE;
  SetLastError(call.ok ? ERROR_SUCCESS : call.error);
  files().log(std::move(call));
  return ok;
}

std::shared_ptr<OpenFile> openFile(HANDLE handle) {
  return std::dynamic_pointer_cast<OpenFile>(handles().find(handle));
}

}  // namespace

}  // namespace winsim

using winsim::FileCall;
using winsim::files;

// Opens existing files only: nothing in the product creates one.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  FileCall call = winsim::newCall("CreateFileW");
  call.path = fileName != nullptr ? fileName : L"";
  call.access = desiredAccess;
  call.shareMode = shareMode;
  call.disposition = creationDisposition;
  call.flagsAndAttributes = flagsAndAttributes;
  const auto node = files().impl().find(call.path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const auto fault = winsim::faults().take("CreateFileW", ERROR_SHARING_VIOLATION)) {
    call.error = static_cast<DWORD>(*fault);
  } else if (creationDisposition != OPEN_EXISTING) {
    call.error = ERROR_INVALID_PARAMETER;
  } else if (!winsim::validName(call.path)) {
    call.error = ERROR_INVALID_NAME;
  } else if (!node) {
    call.error = ERROR_FILE_NOT_FOUND;
  } else if (!std::all_of(node->opens.begin(), node->opens.end(), [&](const auto* other) {
               return other->admits(desiredAccess, shareMode);
             })) {
    call.error = ERROR_SHARING_VIOLATION;
  } else {
    handle = winsim::handles().open(
        std::make_shared<winsim::OpenFile>(node, desiredAccess, shareMode), "file");
    call.ok = true;
  }
  winsim::logged(std::move(call));
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  FileCall call = winsim::newCall("ReadFile");
  call.bytesRequested = bytesToRead;
  if (bytesRead != nullptr) *bytesRead = 0;
  const auto fault = winsim::faults().take("ReadFile", ERROR_ACCESS_DENIED);
  const auto open = winsim::openFile(file);
  if (!open) {
    call.error = ERROR_INVALID_HANDLE;
    return winsim::logged(std::move(call));
  }
  auto& node = *open->node;
  call.path = node.path;
  const std::size_t index = node.reads++;
  const auto failure = node.readFailures.find(index);
  if (fault) {
    call.error = static_cast<DWORD>(*fault);
  } else if (!winsim::reads(open->access)) {
    call.error = ERROR_ACCESS_DENIED;
  } else if (failure != node.readFailures.end()) {
    call.error = failure->second;
  } else if (bytesRead == nullptr) {
    call.error = ERROR_INVALID_PARAMETER;
  } else {
    const std::uint64_t left =
        open->position < node.data.size() ? node.data.size() - open->position : 0;
    DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(bytesToRead, left));
    if (const auto cut = node.shortReads.find(index); cut != node.shortReads.end())
      count = std::min(count, cut->second);
    if (count != 0)
      std::copy_n(node.data.begin() + open->position, count, static_cast<BYTE*>(buffer));
    open->position += count;
    *bytesRead = count;
    call.bytesDone = count;
    call.ok = true;
  }
  return winsim::logged(std::move(call));
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  FileCall call = winsim::newCall("GetFileSizeEx");
  if (const auto fault = winsim::faults().take("GetFileSizeEx", ERROR_ACCESS_DENIED)) {
    call.error = static_cast<DWORD>(*fault);
  } else if (const auto open = winsim::openFile(file)) {
    call.path = open->node->path;
    size->QuadPart = static_cast<std::int64_t>(open->node->data.size());
    call.ok = true;
  } else {
    call.error = ERROR_INVALID_HANDLE;
  }
  return winsim::logged(std::move(call));
}
