// The settings record that another program hands over in a file, and its encoding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/serializer.h"

namespace prefwriter {

// Carried by the file and skipped; decoded all the same, so a damaged one fails the file.
struct UnappliedRecord {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::uint8_t third = 0;
  std::int32_t firstNumber = 0;
  std::int32_t secondNumber = 0;
  std::int32_t thirdNumber = 0;
  std::uint8_t fourth = 0;
  std::string firstText;
  std::string secondText;
};

struct ListEntry {
  // An id of -1 marks an entry that carries its own text in the file; an entry with any other id
  // is its id alone.
  static constexpr std::int32_t ownText = -1;

  std::int32_t id = 0;
  std::wstring text;  // only for id == ownText
};

// Flags are kept as the bytes the file holds: they reach the registry unnormalised.
struct Settings {
  std::int32_t leadingValue = 0;  // not applied
  std::int32_t overtimeMode = 0;
  std::int32_t vacationCalc = 0;
  std::int32_t lateEarlyOutCalc = 0;
  std::uint8_t overtimeEarlyIn = 0;
  std::uint8_t overtimeLateOut = 0;
  std::array<std::uint8_t, 20> systemPassword{};
  std::int32_t deviceModel = 0;
  std::uint8_t autoFill = 0;
  UnappliedRecord unapplied;
  std::wstring workspaceLocation;
  std::int32_t enrollBackupMode = 0;
  std::int32_t workshiftBackupMode = 0;
  std::int32_t enrollLastBackup = 0;
  std::int32_t workshiftLastBackup = 0;
  std::vector<ListEntry> rewards;
  std::vector<ListEntry> compensations;
};

}  // namespace prefwriter

// Only read is given: the record is decoded to check the file and then dropped, never written.
template <>
struct base::Codec<prefwriter::UnappliedRecord> {
  template <class R>
  static void read(R& r, prefwriter::UnappliedRecord& v) {
    // These reads follow the file's layout; swapping any two misreads every later field.
    base::read(r, v.first);
    base::read(r, v.second);
    base::read(r, v.third);
    base::read(r, v.firstNumber);
    base::read(r, v.secondNumber);
    base::read(r, v.thirdNumber);
    base::read(r, v.fourth);
    base::read(r, v.firstText);
    base::read(r, v.secondText);
  }
};

template <>
struct base::Codec<prefwriter::ListEntry> {
  // The least an entry can take is its four-byte id, as read below when the id is not ownText.
  static constexpr std::uint32_t minEncodedSize = 4;

  template <class R>
  static void read(R& r, prefwriter::ListEntry& v) {
    base::read(r, v.id);
    // For example, id 3 takes four bytes, while id -1 takes four bytes followed by the text.
    if (v.id == prefwriter::ListEntry::ownText) base::read(r, v.text);
  }
  template <class W>
  static void write(W& w, const prefwriter::ListEntry& v) {
    base::write(w, v.id);
    if (v.id == prefwriter::ListEntry::ownText) base::write(w, v.text);
  }
};

template <>
struct base::Codec<prefwriter::Settings> {
  template <class R>
  static void read(R& r, prefwriter::Settings& v) {
    // The order of these reads is the file's layout, so it must not follow applySettings' write
    // order.
    base::read(r, v.leadingValue);
    base::read(r, v.overtimeMode);
    base::read(r, v.vacationCalc);
    base::read(r, v.lateEarlyOutCalc);
    base::read(r, v.overtimeEarlyIn);
    base::read(r, v.overtimeLateOut);
    base::read(r, v.systemPassword);
    base::read(r, v.deviceModel);
    base::read(r, v.autoFill);
    base::read(r, v.unapplied);
    // This is read before the backup modes, yet applySettings writes it after them.
    base::read(r, v.workspaceLocation);
    base::read(r, v.enrollBackupMode);
    base::read(r, v.workshiftBackupMode);
    base::read(r, v.enrollLastBackup);
    base::read(r, v.workshiftLastBackup);
    base::read(r, v.rewards);
    base::read(r, v.compensations);
  }
};
