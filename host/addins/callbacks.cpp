// Excel4v: what the host answers to each of the add-in's callbacks.
#include <string>
#include <utility>

#include "text/ascii.h"
#include "host/addins/addin_host_impl.h"
#include "host/addins/xl_choices.h"
#include "host/core/host_choices.h"
#include "host/core/single_value.h"
#include "host/core/typed_entry.h"
#include "host/addins/type_letters.h"

namespace host {

namespace {

// A function's name as the host keys it: names match in any ASCII case.
std::string nameKey(std::string_view name) {
  // Uppercases a copy, so "Sum", "sum" and "SUM" all give the key "SUM".
  std::string key(name);
  for (char& c : key) c = text::upperAscii(c);
  return key;
}

}  // namespace

// Gives the index of the name's newest registration; -1 if the name was never registered or
// xlfSetName removed it.
std::int32_t AddinHost::Impl::findFunction(std::string_view name) const {
  const auto it = functions.find(nameKey(name));
  return it == functions.end() ? -1 : it->second;
}

// Routes each callback by instruments.replay. Replaying returns the next recorded answer without
// touching the workbook. Recording answers for real and keeps a copy. Otherwise the callback is
// answered directly, and timed only while measuring.
int AddinHost::Impl::excel4v(int function, XlOper* result, int count, XlOper* args[]) {
  using Replay = Instruments::Replay;
  switch (instruments.replay) {
    case Replay::Replaying: {
      auto& answers = instruments.answers;
      std::size_t& next = instruments.nextAnswer;
      // A replay must meet the same callbacks in the same order as the recording; a different
      // function number or an extra callback is logged and failed.
      if (next >= answers.size() || answers[next].function != function) {
        ledger.problems().push_back("a replayed call made other callbacks than the recorded one");
        return xlretFailed;
      }
      const Instruments::Answer& a = answers[next++];
      // The recorded record is copied as it is, pointers included; nothing new is handed out for
      // it.
      if (result != nullptr) *result = a.result;
      return a.code;
    }
    case Replay::Recording: {
      const int code = answerCall(function, result, count, args);
      instruments.answers.push_back({function, result != nullptr ? *result : xlNilRecord(), code});
      return code;
    }
    case Replay::Off:
      break;
  }
  if (!instruments.measuring) return answerCall(function, result, count, args);
  // Added up so that the add-in's own time can be a call's time less its callbacks'.
  const auto start = std::chrono::steady_clock::now();
  const int code = answerCall(function, result, count, args);
  instruments.callbackTime += std::chrono::steady_clock::now() - start;
  return code;
}

int AddinHost::Impl::answerCall(int function, XlOper* result, int count, XlOper* args[]) {
  // Counted before any check, so a refusal's call number counts every Excel4v call of that
  // function, even one made out of turn.
  const std::optional<int> refused = instruments.count(function);
  XlOper scratch = xlNilRecord();
  XlOper& out = result != nullptr ? *result : scratch;
  // Starts as #VALUE!, so each failing return below leaves that in the caller's record.
  out = xlErrorRecord(xlerrValue);
  if (control == Control::None) {
    ledger.problems().push_back("Excel4v called while the host had not handed over control");
    return xlretFailed;
  }
  // Inside xlAutoFree, only xlFree is answered.
  if (control == Control::InsideAutoFree && function != xlFree) {
    ledger.problems().push_back("Excel4v(" + std::to_string(function) +
                                ") called inside xlAutoFree");
    return xlretFailed;
  }
  // A refused call returns the requested code and does nothing else, but only after the control
  // checks pass.
  if (refused) return *refused;
  if (count < 0 || (count > 0 && args == nullptr)) return xlretInvCount;
  for (int i = 0; i < count; ++i)
    if (args[i] == nullptr) return xlretInvXloper;
  try {
    XlOper answered = xlErrorRecord(xlerrValue);
    const int code = answer(function, answered, count, args);
    if (code != xlretSuccess) return code;
    out = answered;
    // A result nobody can give back is given back here.
    if (result == nullptr) ledger.giveBack(answered);
    return code;
  } catch (const CannotRepresent& e) {
    out = xlErrorRecord(static_cast<std::uint16_t>(e.error));
    return xlretSuccess;
  } catch (...) {
    // No exception may cross into the add-in's code, so the first is kept for rethrowPending after
    // control returns; any later ones are dropped.
    if (!pending) pending = std::current_exception();
    return xlretFailed;
  }
}

XlOper AddinHost::Impl::handOutValue(const Value& v) {
  return ledger.handOut([&](Block& block) {
    switch (v.kind()) {
      case Value::Kind::Reference:
        return referenceRecord(v.area(), block);
      case Value::Kind::Array:
        return arrayRecord(v.rows(), v.columns(), v.elements(), block);
      default:
        return scalarRecord(v, block);
    }
  });
}

int AddinHost::Impl::coerce(XlOper& result, const XlOper& sourceRecord, std::uint16_t kinds) {
  const std::uint16_t from = xlKindOf(sourceRecord);
  const bool isReference = from == xltypeRef || from == xltypeSRef;
  const Value source = this->source(sourceRecord);

  // The reference bit takes precedence over every other kind: a reference is handed back as a
  // reference, and any other record is refused.
  if (kinds & xltypeRef) {
    if (!isReference) return xlretInvXloper;
    result = handOutValue(source);
    return xlretSuccess;
  }
  // A reference becomes an array of its cells; a single value becomes a 1-by-1 array, e.g. 5 gives
  // {5}.
  if (kinds & xltypeMulti) {
    if (source.kind() == Value::Kind::Reference) {
      bool tooLarge = false;
      result = ledger.handOut([&](Block& block) {
        const auto record = areaRecord(source.area(), block);
        tooLarge = !record;
        return record ? *record : xlNilRecord();
      });
      // An area too large for areaRecord fails the call; its block goes straight back, because the
      // nil record owns nothing.
      return tooLarge ? xlretFailed : xlretSuccess;
    }
    result = handOutValue(source.kind() == Value::Kind::Array
                              ? source
                              : Value::ofArray(1, 1, std::vector<Value>{source}));
    return xlretSuccess;
  }

  // One value: the top-left cell or element.
  const Value single =
      singleValue(source, Span::TopLeft, [&](const Area& a) { return resolveCell(a); });

  // A single error passes whatever kinds are asked for. Any other value needs at least one scalar
  // kind, so asking only for xltypeErr refuses a number.
  if (single.kind() != Value::Kind::Error &&
      !(kinds & (xltypeNum | xltypeStr | xltypeBool | xltypeInt)))
    return xlretInvXloper;
  const Value converted = choices::coerceValue(single, kinds);
  // A number where none was asked for is the 16-bit integer that was.
  if (converted.kind() == Value::Kind::Number && !(kinds & xltypeNum)) {
    // An integer record owns nothing, so it is built here without the ledger.
    result = XlOper{};
    result.val.w = static_cast<std::int16_t>(converted.number());
    result.xltype = xltypeInt;
    return xlretSuccess;
  }
  result = handOutValue(converted);
  return xlretSuccess;
}

int AddinHost::Impl::answer(int function, XlOper& result, int count, XlOper* args[]) {
  auto text = [&](int i) -> std::string {
    // A non-text argument where text is required fails as #VALUE! through answerCall's
    // CannotRepresent handler.
    if (xlKindOf(*args[i]) != xltypeStr) throw CannotRepresent{ErrorValue::Value};
    return source(*args[i]).text();
  };
  switch (function) {
    case xlFree:
      // Each argument is given back, even after an unknown one; the ledger logs each stranger and
      // each repeat.
      for (int i = 0; i < count; ++i) ledger.giveBack(*args[i]);
      result = xlNilRecord();
      return xlretSuccess;

    case xlCoerce: {
      if (count < 1 || count > 2) return xlretInvCount;
      // These default kinds include xltypeMulti, so coerce takes its array branch: a single value
      // comes back as a 1-by-1 array.
      std::uint16_t kinds = xltypeNum | xltypeStr | xltypeBool | xltypeErr | xltypeMulti;
      if (count == 2) {
        if (xlKindOf(*args[1]) != xltypeInt) return xlretInvXloper;
        kinds = static_cast<std::uint16_t>(args[1]->val.w);
      }
      return coerce(result, *args[0], kinds);
    }

    case xlGetName:
      if (count != 0) return xlretInvCount;
      result = handOutValue(Value::ofText(fileName));
      return xlretSuccess;

    case xlfRegister: {
      if (count < 4) return xlretInvCount;
      const std::string module = text(0), procedure = text(1), typeText = text(2),
                        functionText = text(3);
      // The procedure is looked up only when the module text equals the loaded file name, each
      // type letter is known and a function text is given; otherwise entry stays null and the call
      // fails with #VALUE!.
      FARPROC entry = module == fileName && knownLetters(typeText) && !functionText.empty()
                          ? GetProcAddress(library, procedure.c_str())
                          : nullptr;
      if (entry == nullptr) throw CannotRepresent{ErrorValue::Value};
      registrations.push_back({module, procedure, typeText, functionText});
      Function f{functionText, entry, CallSignature(typeText), typeLetter(typeText[0]), {}};
      for (std::size_t i = 1; i < typeText.size(); ++i)
        f.arguments.push_back(typeLetter(typeText[i]));
      registered.push_back(std::move(f));
      // Registering a name again points it at the newest entry, while older entries stay in
      // registered.
      functions[nameKey(functionText)] = static_cast<std::int32_t>(registered.size() - 1);
      ++version;
      result = handOutValue(Value::ofNumber(nextRegisterId++));
      return xlretSuccess;
    }

    case xlfSetName: {
      // Defining a name (a second argument) is nothing this host offers.
      if (count != 1) return xlretInvCount;
      const std::string name = text(0);
      removedNames.push_back(name);
      // Drops every key that matches the name in any case; the entries in registered remain.
      std::erase_if(functions,
                    [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
      ++version;
      result = handOutValue(Value::ofBoolean(true));
      return xlretSuccess;
    }

    case xlfEvaluate: {
      if (count != 1) return xlretInvCount;
      Value v = book.evaluateText(text(0));
      // A reference result is reduced to its top-left cell, e.g. A1:B2 gives A1's value.
      if (v.kind() == Value::Kind::Reference) v = resolveCell(v.area());
      result = handOutValue(v);
      return xlretSuccess;
    }

    default:
      // Any other callback number is answered as an unknown function.
      return xlretInvXlfn;
  }
}

}  // namespace host
