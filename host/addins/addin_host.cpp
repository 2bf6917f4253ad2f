// The add-in library's lifetime, and AddinHost's interface over the concerns of
// addin_host_impl.h.
#include "host/addins/addin_host.h"

#include <filesystem>
#include <utility>

#include "host/addins/addin_host_impl.h"
#include "host/xlcall32/xlcall32.h"

namespace host {

namespace {

// This is the single Impl that the process-wide Excel4v handler forwards to. It is set by the most
// recent constructor and cleared only by the destructor of the host it still names.
AddinHost::Impl* current = nullptr;

// With no host to forward to, the result becomes a #VALUE! record and the call reports
// xlretFailed.
int trampoline(int function, XlOper* result, int count, XlOper* args[]) {
  if (current == nullptr) {
    if (result != nullptr) *result = xlErrorRecord(xlerrValue);
    return xlretFailed;
  }
  return current->excel4v(function, result, count, args);
}

}  // namespace

// ---- AddinHost

namespace {

// Returns null when the export is absent. The cast goes through a plain function pointer type
// before reaching Proc.
template <typename Proc>
Proc entryPoint(HMODULE library, const char* name) {
  FARPROC entry = GetProcAddress(library, name);
  return entry == nullptr ? nullptr : reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(entry));
}

// Converts byte by byte: each char becomes one wchar_t of the same value.
std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

}  // namespace

// Constructing a host makes it the handler's target and installs the trampoline for the xlcall32
// layer.
AddinHost::AddinHost(Workbook& book) : impl_(std::make_unique<Impl>(book)) {
  current = impl_.get();
  xlcallSetHandler(&trampoline);
}

void AddinHost::handOver(const std::function<void()>& body) {
  {
    // The Handover scope ends before rethrowPending, so the control state is restored before any
    // pending failure is raised.
    Impl::Handover handover(*impl_, Impl::Control::Inside);
    body();
  }
  impl_->rethrowPending();
}

AddinHost::~AddinHost() {
  // Exceptions from close are swallowed here because a destructor must not throw.
  if (impl_->open) {
    try {
      close();
    } catch (...) {
      // Too late to report: a caller that wants to know calls close() itself.
    }
  }
  // The library is freed only after xlAutoClose has run.
  if (impl_->library != nullptr) FreeLibrary(impl_->library);
  if (current == impl_.get()) {
    current = nullptr;
    xlcallSetHandler(nullptr);
  }
}

bool AddinHost::load(const std::string& path) {
  Impl& impl = *impl_;
  // A host loads one library; any later load is refused.
  if (impl.library != nullptr) {
    impl.lastError = "an add-in is already loaded";
    return false;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // The absolute path is what xlGetName answers. If it cannot be formed, the path as given is
  // used.
  impl.fileName = ec ? path : absolute.string();
  impl.library = LoadLibraryW(widen(impl.fileName).c_str());
  if (impl.library == nullptr) {
    impl.lastError = "cannot load the add-in " + path;
    return false;
  }
  auto autoOpen = entryPoint<XlAutoOpenProc>(impl.library, "xlAutoOpen");
  impl.autoClose = entryPoint<XlAutoCloseProc>(impl.library, "xlAutoClose");
  impl.autoFree = entryPoint<XlAutoFreeProc>(impl.library, "xlAutoFree");
  if (autoOpen == nullptr) {
    impl.lastError = "the add-in " + path + " has no xlAutoOpen";
    return false;
  }
  int opened = 0;
  {
    Impl::Handover handover(impl, Impl::Control::Inside);
    opened = autoOpen();
  }
  // open is set before the result check and before rethrowPending. This way close and the
  // destructor still run xlAutoClose after a failed or throwing xlAutoOpen.
  impl.open = true;
  impl.rethrowPending();
  if (opened != 1) {
    impl.lastError = "xlAutoOpen of " + path + " failed";
    return false;
  }
  return true;
}

int AddinHost::close() {
  Impl& impl = *impl_;
  if (!impl.open || impl.autoClose == nullptr) return 0;
  // open is cleared before the call, so a throwing xlAutoClose is not called a second time by the
  // destructor.
  impl.open = false;
  int closed = 0;
  {
    Impl::Handover handover(impl, Impl::Control::Inside);
    closed = impl.autoClose();
  }
  impl.rethrowPending();
  return closed;
}

const std::string& AddinHost::lastError() const {
  return impl_->lastError;
}

std::int32_t AddinHost::find(std::string_view name) const {
  return impl_->findFunction(name);
}

std::uint64_t AddinHost::version() const {
  return impl_->version;
}

Value AddinHost::call(std::int32_t id, const std::vector<Argument>& args, Workbook&) {
  // An id outside the registered list shows #NAME?.
  if (id < 0 || static_cast<std::size_t>(id) >= impl_->registered.size())
    return Value::ofError(ErrorValue::Name);
  return impl_->callFunction(impl_->registered[static_cast<std::size_t>(id)], args);
}

const std::vector<AddinHost::Registration>& AddinHost::registrations() const {
  return impl_->registrations;
}

std::vector<std::string> AddinHost::registeredNames() const {
  std::vector<std::string> names;
  for (const auto& entry : impl_->functions) names.push_back(entry.first);
  return names;
}

const std::vector<std::string>& AddinHost::removedNames() const {
  return impl_->removedNames;
}

const std::string& AddinHost::addinFileName() const {
  return impl_->fileName;
}

std::size_t AddinHost::calls(int function) const {
  return impl_->instruments.calls(function);
}

std::size_t AddinHost::allCalls() const {
  return impl_->instruments.allCalls;
}

void AddinHost::measureAddinTime(bool on) {
  impl_->instruments.measuring = on;
}

std::chrono::nanoseconds AddinHost::addinTime() const {
  return impl_->instruments.addinTime;
}

void AddinHost::refuse(int function, std::size_t nth, int code) {
  impl_->instruments.refuse(function, nth, code);
}

std::vector<std::string> AddinHost::memoryProblems() const {
  // Live values and the count of results freed against results to free are checked now, not when
  // the problems happened.
  std::vector<std::string> problems = impl_->ledger.problems();
  if (impl_->ledger.live() != 0)
    problems.push_back(std::to_string(impl_->ledger.live()) + " host value(s) never given back");
  if (impl_->autoFreeCalls != impl_->dllFreeResults)
    problems.push_back("results to free: " + std::to_string(impl_->dllFreeResults) +
                       ", handed to xlAutoFree: " + std::to_string(impl_->autoFreeCalls));
  return problems;
}

std::size_t AddinHost::liveHostValues() const {
  return impl_->ledger.live();
}

std::size_t AddinHost::hostBlocks() const {
  return impl_->ledger.blocks();
}

}  // namespace host
