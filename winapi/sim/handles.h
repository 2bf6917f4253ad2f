// Kernel handles: anything a HANDLE can stand for (mutex, file, process, ...), with a leak check.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

// Closing the last handle to an object destroys it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class HandleTable final : public Area {
 public:
  HANDLE open(std::shared_ptr<KernelObject> object, std::string kind);
  std::shared_ptr<KernelObject> find(HANDLE handle) const;
  bool close(HANDLE handle);
  // Kinds of the handles still open, e.g. {"file"}; empty when everything opened was closed.
  std::vector<std::string> openKinds() const;
  void reset() override;

 private:
  struct Entry {
    std::shared_ptr<KernelObject> object;
    std::string kind;
  };
  std::map<std::uintptr_t, Entry> open_;
  std::uintptr_t next_ = 0x100;
};

HandleTable& handles();

}  // namespace winsim
