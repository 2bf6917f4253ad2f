#include "prefwriter/prefwriter.h"

#include "base/blob.h"
#include "base/exception.h"
#include "base/handles.h"
#include "base/product.h"
#include "base/regkey.h"

namespace prefwriter {

namespace {

template <class T>
base::Blob encoded(const T& value) {
  base::Blob blob;
  base::Writer<base::BlobWriter> writer(blob);
  base::write(writer, value);
  return blob;
}

std::uint32_t bits(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

// Exactly `count` bytes or false; a short delivery counts as a failure.
bool readExactly(HANDLE file, void* destination, DWORD count) {
  DWORD done = 0;
  return ReadFile(file, destination, count, &done, nullptr) != FALSE && done == count;
}

int run(const wchar_t* path) {
  const HANDLE opened = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  const base::ScopedFile file(opened);

  base::Blob prefix = base::Blob::ofSize(4);
  if (!readExactly(file.get(), prefix.data(), prefix.size())) return -1;
  std::uint32_t length = 0;
  base::Reader<base::BlobReader> prefixReader(prefix);
  base::read(prefixReader, length);

  // The length comes from the file: a damaged one must not make us allocate what is not there.
  LARGE_INTEGER fileSize{};
  if (GetFileSizeEx(file.get(), &fileSize) == FALSE || fileSize.QuadPart - 4 < length) return -1;

  base::Blob payload = base::Blob::ofSize(length);
  if (!readExactly(file.get(), payload.data(), length)) return -1;

  // Decoded whole before the first write: a damaged file changes nothing.
  Settings settings;
  base::Reader<base::BlobReader> reader(payload);
  base::read(reader, settings);
  applySettings(settings);
  return 0;
}

}  // namespace

void applySettings(const Settings& s) {
  base::RegKey key;
  const LSTATUS status = key.createForWriting(HKEY_LOCAL_MACHINE, base::kProductKey);
  if (status == ERROR_ACCESS_DENIED) return;
  if (status != ERROR_SUCCESS) throw base::Exception(L"Failed to open registry");

  key.setDword(L"OVERTIMEMODE", bits(s.overtimeMode));
  key.setDword(L"VACATIONCALC", bits(s.vacationCalc));
  key.setDword(L"LATEEARLYOUTCALC", bits(s.lateEarlyOutCalc));
  key.setDword(L"OVERTIMEEARLYIN", s.overtimeEarlyIn);
  key.setDword(L"OVERTIMELATEOUT", s.overtimeLateOut);
  key.setBinary(L"SYSTEM_PASSWORD", encoded(s.systemPassword));
  key.setDword(L"DEVICEMODEL", bits(s.deviceModel));
  key.setDword(L"AUTOFILL", s.autoFill);
  key.setDword(L"ENROLL_BACKUP_MODE", bits(s.enrollBackupMode));
  key.setDword(L"WORKSHIFT_BACKUP_MODE", bits(s.workshiftBackupMode));
  // After the backup modes, though the file carries it before them: readers expect this order.
  key.setString(L"WORKSPACE_LOCATION", s.workspaceLocation);
  key.setDword(L"ENROLL_LAST_BACKUP", bits(s.enrollLastBackup));
  key.setDword(L"WORKSHIFT_LAST_BACKUP", bits(s.workshiftLastBackup));
  key.setBinary(L"REWARDS", encoded(s.rewards));
  key.setBinary(L"COMPENSATIONS", encoded(s.compensations));
}

int runPrefwriter(const wchar_t* path) {
  // Nothing is reported but the exit code, so every failure becomes -1 here.
  try {
    return run(path);
  } catch (...) {
    return -1;
  }
}

}  // namespace prefwriter
