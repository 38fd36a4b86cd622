// The RegExp object over PCRE (the 8.x interface, byte matching: positions are byte offsets) and the
// String methods that take a pattern: match, search, replace and split.
//
// A pattern comes from a script, so it is outside input: every match runs with PCRE's match and
// recursion limits (a catastrophic pattern ends the search instead of running for minutes or
// exhausting the machine stack), and any matcher error other than "no match" ends the search.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pcre.h>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/string_builder.h"
#include "vm/js_runtime.h"
#include "vm/js_text.h"

namespace {

constexpr int32_t kSlotPattern = -6;
constexpr unsigned long kMatchLimit = 1000000;
constexpr unsigned long kRecursionLimit = 2000;
constexpr int32_t kOvector = 100;       // 33 pairs
constexpr int32_t kReplaceLimit = 100;  // a global replace changes at most this many matches

ZVObjectBase* s_regexpProto = nullptr;

RValue Undef() {
  RValue t;
  ValueSetUndefined(&t);
  return t;
}

// The compiled pattern, owned by its RegExp object through an owned pointer value (released with
// the object's slots).
struct CompiledPattern : IOwnedObject {
  pcre* re = nullptr;
  pcre_extra* extra = nullptr;
  bool studied = false;
  int32_t captures = 0;
  ~CompiledPattern() override {
    if (extra) {
      if (studied)
        pcre_free_study(extra);
      else
        free(extra);
    }
    if (re) pcre_free(re);
  }
};

// Compiles with the JavaScript-compatible options; null and the error text on failure.
CompiledPattern* Compile(const std::string& source, bool ignoreCase, bool multiline, std::string* error) {
  const char* err = nullptr;
  int offset = 0;
  int options = PCRE_JAVASCRIPT_COMPAT | (ignoreCase ? PCRE_CASELESS : 0) | (multiline ? PCRE_MULTILINE : 0);
  pcre* re = pcre_compile(source.c_str(), options, &err, &offset, nullptr);
  if (!re) {
    *error = err ? err : "unknown error";
    return nullptr;
  }
  CompiledPattern* p = new CompiledPattern();
  p->re = re;
  const char* studyError = nullptr;
  p->extra = pcre_study(re, 0, &studyError);
  p->studied = p->extra != nullptr;
  if (!p->extra) p->extra = static_cast<pcre_extra*>(calloc(1, sizeof(pcre_extra)));
  p->extra->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  p->extra->match_limit = kMatchLimit;
  p->extra->match_limit_recursion = kRecursionLimit;
  int n = 0;
  pcre_fullinfo(re, p->extra, PCRE_INFO_CAPTURECOUNT, &n);
  p->captures = n;
  return p;
}

CompiledPattern* PatternOf(ZVObjectBase* o) {
  if (!o || !o->HashedSlots()) return nullptr;
  int at = o->HashedSlots()->Find(kSlotPattern);
  if (at < 0) return nullptr;
  const RValue* v = o->HashedSlots()->ValueAt(at);
  return ValueKind(v) == VALUE_PTR ? static_cast<CompiledPattern*>(static_cast<IOwnedObject*>(v->ptr))
                                   : nullptr;
}

ZVObjectBase* ObjectOf(const RValue* v) {
  return ValueKind(v) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(v->obj) : nullptr;
}
// Any object of class "RegExp" is used as one, the prototype (which has no pattern) too.
bool IsRegExp(const RValue* v) {
  ZVObjectBase* o = ObjectOf(v);
  return o && o->className && strcmp(o->className, "RegExp") == 0;
}

// "global" of a RegExp that match or replace use, read as a property and taken by the built-ins' bool
// reader (the prototype has none: the reader's run-time error). False when a getter on the way raised.
bool GlobalOf(ZVObjectBase* o, bool* global) {
  RValue v;
  JS_GetPropertyValue(o, &v, "global");
  bool ok = !JS_ExceptionPending();
  if (ok) *global = ArgBool(&v, 0);
  ValueRelease(&v);
  return ok && !JS_ExceptionPending();
}

// The start of exec and test: "lastIndex" and "global" read as any property (the chain, a getter)
// and taken by the built-ins' argument readers, both whatever "global" holds, so a lastIndex that a
// script set to undefined, or the prototype's missing ones, are the readers' run-time error. False
// when a getter on the way raised.
bool StartPosition(ZVObjectBase* o, int32_t* start) {
  RValue last, global;
  JS_GetPropertyValue(o, &last, "lastIndex");
  if (JS_ExceptionPending()) return ValueRelease(&last), false;
  JS_GetPropertyValue(o, &global, "global");
  bool ok = !JS_ExceptionPending();
  if (ok) {
    int32_t at = ArgInt32(&last, 0);  // an object without a primitive form raises here
    *start = ArgBool(&global, 0) ? at : 0;
    ok = !JS_ExceptionPending();
  }
  ValueRelease(&last);
  ValueRelease(&global);
  return ok;
}
// lastIndex written as a script assignment would: the end of a match with the throw flag (a RegExp
// whose lastIndex is read-only raises TypeError), the 0 of a search that found nothing without it.
// False when the write raised.
bool SetLastIndex(ZVObjectBase* o, double d, bool throwFlag) {
  RValue v;
  ValueMakeReal(&v, d);
  JS_PutProperty(o, &v, "lastIndex", throwFlag);
  return !JS_ExceptionPending();
}

// Who is matching, for the release console's line on a matcher result other than a match or no
// match: the RegExp object's own routines have always spelled their catch-all "unkown error", String
// search spells it right, and split says nothing. Games and their tools may look for these texts, so
// each stays as it is.
enum class MatchReport { kRegExp, kSearch, kQuiet };

const char* MatcherErrorText(int rc, MatchReport report) {
  switch (rc) {
    case PCRE_ERROR_NOMEMORY: return "PCRE_ERROR_NOMEMORY error\n";
    case PCRE_ERROR_UNKNOWN_NODE: return "PCRE_ERROR_UNKNOWN_NODE error\n";
    case PCRE_ERROR_BADMAGIC: return "PCRE_ERROR_BADMAGIC error\n";
    case PCRE_ERROR_BADOPTION: return "PCRE_ERROR_BADOPTION error\n";
    case PCRE_ERROR_NULL: return "PCRE_ERROR_NULL error\n";
    default: return report == MatchReport::kSearch ? "unknown error\n" : "unkown error\n";
  }
}

// One match from a byte position: the pair count (0 when the vector was too small), -1 no match or
// the search ended on a matcher error (the match limits' included).
int32_t MatchAt(CompiledPattern* p, const std::string& subject, int32_t start, int* ov,
                MatchReport report = MatchReport::kRegExp) {
  if (start < 0 || start > (int32_t)subject.size()) return -1;
  // An object of class "RegExp" without a pattern (the prototype) is the matcher's null pattern.
  int rc = p ? pcre_exec(p->re, p->extra, subject.c_str(), (int)subject.size(), start, 0, ov, kOvector)
             : PCRE_ERROR_NULL;
  if (rc >= 0) return rc;
  if (rc != PCRE_ERROR_NOMATCH && report != MatchReport::kQuiet)
    ReleaseConsole->Output("%s", MatcherErrorText(rc, report));
  return -1;
}

// The TypeErrors of a pattern, subject or flags argument that gives no string.
constexpr const char* kPatternNotText = "Could not convert pattern argument to a string in new RegExp";
constexpr const char* kFlagsNotText = "Could not convert flags argument to a string in new RegExp";

// The subject of exec and test: a missing one is undefined, so its text is "undefined".
bool SubjectText(int32_t argc, RValue* args, std::string* out) {
  RValue undefined = Undef();
  return JS_TextOf(argc > 0 ? &args[0] : &undefined, out, kPatternNotText);
}

// The text of capture k of a match, false when the match reports no such capture.
bool Capture(const std::string& subject, int* ov, int rc, int k, std::string* out) {
  if (k >= rc) return false;
  if (ov[2 * k] < 0) {
    out->clear();  // an unset group inside the reported pairs reads as the empty text
    return true;
  }
  out->assign(subject, (size_t)ov[2 * k], (size_t)(ov[2 * k + 1] - ov[2 * k]));
  return true;
}

ZVObjectBase* NewRegExp(const std::string& source, const std::string& flags) {
  bool g = false, i = false, m = false;
  for (char c : flags) {
    bool* f = c == 'g' ? &g : c == 'i' ? &i : c == 'm' ? &m : nullptr;
    if (!f || *f) {
      JS_ThrowSyntaxError("malformed flags in RegExp");
      return nullptr;
    }
    *f = true;
  }
  std::string error;
  CompiledPattern* p = Compile(source, i, m, &error);
  if (!p) {
    JS_ThrowSyntaxError(error.c_str());
    return nullptr;
  }
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(s_regexpProto);
  o->className = "RegExp";
  RValue* slot = JS_InternalSlot(o, kSlotPattern);
  slot->ptr = static_cast<IOwnedObject*>(p);
  slot->flags = VALUE_FLAG_OWNED;
  slot->kind = VALUE_PTR;
  o->AddString("source", source.c_str(), 0);
  o->AddBool("global", g, 0);
  o->AddBool("ignoreCase", i, 0);
  o->AddBool("multiline", m, 0);
  o->AddReal("lastIndex", 0, VALUE_FLAG_WRITABLE);
  return o;
}

void ResultObject(RValue* r, ZVObjectBase* o) {
  ValueRelease(r);
  ValueMakeObject(r, o);
}
void ResultNull(RValue* r) {
  ValueRelease(r);
  r->v64 = 0;
  r->flags = 0;
  r->kind = VALUE_NULL;
}
void ResultBool(RValue* r, bool b) {
  ValueRelease(r);
  ValueMakeBool(r, b);
}
void ResultReal(RValue* r, double d) {
  ValueRelease(r);
  ValueMakeReal(r, d);
}
void ResultString(RValue* r, const std::string& t) {
  ValueRelease(r);
  JS_MakeString(r, t.c_str());
}

// The source and the flag letters ("g", "i", "m" in that order) of an object of class "RegExp", read
// as properties and taken by the built-ins' argument readers: the prototype's missing ones are their
// run-time error. False when a getter on the way raised.
bool SourceAndFlags(ZVObjectBase* o, std::string* source, std::string* flags) {
  RValue v[4];
  const char* const names[4] = {"source", "global", "ignoreCase", "multiline"};
  for (int k = 0; k < 4; k++) {
    JS_GetPropertyValue(o, &v[k], names[k]);
    if (JS_ExceptionPending()) {
      for (int i = 0; i <= k; i++) ValueRelease(&v[i]);
      return false;
    }
  }
  {
    CArgString text = ArgString(&v[0], 0);
    *source = text.c_str() ? text.c_str() : "";
  }
  flags->clear();
  if (ArgBool(&v[1], 0)) *flags += 'g';
  if (ArgBool(&v[2], 0)) *flags += 'i';
  if (ArgBool(&v[3], 0)) *flags += 'm';
  for (RValue& value : v) ValueRelease(&value);
  return true;
}

void JS_RegExpConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* pattern = argc > 0 ? &args[0] : nullptr;
  bool flagsGiven = argc > 1 && ValueKind(&args[1]) != VALUE_UNDEFINED;
  std::string source, flags;
  ZVObjectBase* from = pattern ? ObjectOf(pattern) : nullptr;
  if (from && from->className && strcmp(from->className, "RegExp") == 0) {
    if (flagsGiven) return JS_ThrowTypeError("flags is not undefined at RegExp construction");
    if (!SourceAndFlags(from, &source, &flags)) return;
  } else {
    if (pattern && ValueKind(pattern) != VALUE_UNDEFINED && !JS_TextOf(pattern, &source, kPatternNotText))
      return;
    if (flagsGiven && !JS_TextOf(&args[1], &flags, kFlagsNotText)) return;
  }
  if (ZVObjectBase* o = NewRegExp(source, flags)) ResultObject(r, o);
}

// The receiver of exec, test and toString: any object of class "RegExp", the prototype included.
ZVObjectBase* ThisRegExp(CInstance* self) {
  ZVObjectBase* o = JS_Self(self);
  if (!o || !o->className || strcmp(o->className, "RegExp") != 0) {
    JS_ThrowTypeError("NoMessage");
    return nullptr;
  }
  return o;
}

// The Array of a match: the captures (undefined past the reported pairs), "index" and "input".
ZVObjectBase* MatchArray(CompiledPattern* p, const std::string& subject, int* ov, int rc) {
  ZVObjectBase* a = JS_CreateArray(0);
  for (int k = 0; k <= p->captures; k++) {
    std::string t;
    RValue e;
    if (Capture(subject, ov, rc, k, &t))
      JS_MakeString(&e, t.c_str());
    else
      ValueSetUndefined(&e);
    JS_ArrayPut(a, (uint32_t)k, &e);
    ValueRelease(&e);
  }
  a->AddReal("index", ov[0], 7);
  a->AddString("input", subject.c_str(), 7);
  return a;
}

// exec: a global RegExp starts at lastIndex (beyond the subject: null and lastIndex 0), any other at
// 0; lastIndex becomes the match's end either way.
void JS_RegExpExec(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = ThisRegExp(self);
  if (!o) return;
  std::string subject;
  if (!SubjectText(argc, args, &subject)) return;
  CompiledPattern* p = PatternOf(o);
  int32_t start = 0;
  if (!StartPosition(o, &start)) return;
  int ov[kOvector];
  int rc = MatchAt(p, subject, start, ov);
  if (rc < 0) {
    SetLastIndex(o, 0, false);
    return ResultNull(r);
  }
  if (!SetLastIndex(o, ov[1], true)) return;
  ResultObject(r, MatchArray(p, subject, ov, rc));
}

// test: the same search, but lastIndex is never written.
void JS_RegExpTest(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = ThisRegExp(self);
  if (!o) return;
  std::string subject;
  if (!SubjectText(argc, args, &subject)) return;
  int32_t start = 0;
  if (!StartPosition(o, &start)) return;
  int ov[kOvector];
  ResultBool(r, MatchAt(PatternOf(o), subject, start, ov) >= 0);
}

void JS_RegExpToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = ThisRegExp(self);
  if (!o) return;
  std::string source, flags;
  if (!SourceAndFlags(o, &source, &flags)) return;
  ResultString(r, "/" + source + "/" + flags);
}

// The pattern argument of match and search: a RegExp as it is, anything else as a pattern text.
ZVObjectBase* PatternArg(int32_t argc, RValue* args) {
  if (argc > 0 && IsRegExp(&args[0])) return static_cast<ZVObjectBase*>(args[0].obj);
  std::string source;
  if (argc > 0 && ValueKind(&args[0]) != VALUE_UNDEFINED && !JS_TextOf(&args[0], &source, kPatternNotText))
    return nullptr;
  return NewRegExp(source, "");
}

bool ThisText(CInstance* self, std::string* out) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  RValue v;
  ValueMakeObject(&v, o);
  return JS_TextOf(&v, out);
}

void JS_StringSearch(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string subject;
  if (!ThisText(self, &subject)) return;
  ZVObjectBase* re = PatternArg(argc, args);
  if (!re) return;
  int ov[kOvector];
  int rc = MatchAt(PatternOf(re), subject, 0, ov, MatchReport::kSearch);
  ResultReal(r, rc < 0 ? -1 : ov[0]);
}

void JS_StringMatch(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string subject;
  if (!ThisText(self, &subject)) return;
  ZVObjectBase* re = PatternArg(argc, args);
  if (!re) return;
  CompiledPattern* p = PatternOf(re);
  int ov[kOvector];
  bool global = false;
  if (!GlobalOf(re, &global)) return;
  if (!global) {
    // As exec: lastIndex and global are read through the argument readers (a lastIndex a script set
    // to undefined is their error), and a RegExp that is not global starts at 0.
    int32_t start = 0;
    if (!StartPosition(re, &start)) return;
    int rc = MatchAt(p, subject, 0, ov);
    if (!SetLastIndex(re, rc < 0 ? 0 : ov[1], rc >= 0)) return;
    if (rc < 0) return ResultNull(r);
    return ResultObject(r, MatchArray(p, subject, ov, rc));
  }
  if (!SetLastIndex(re, 0, false)) return;
  ZVObjectBase* a = JS_CreateArray(0);
  int32_t start = 0, end = 0;
  uint32_t n = 0;
  while (start <= (int32_t)subject.size()) {
    int rc = MatchAt(p, subject, start, ov);
    if (rc < 0) break;
    std::string t;
    Capture(subject, ov, rc, 0, &t);
    RValue e;
    JS_MakeString(&e, t.c_str());
    JS_ArrayPut(a, n++, &e);
    ValueRelease(&e);
    end = ov[1];
    start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;  // an empty match moves on by one
  }
  // Each match's step wrote its end with the throw flag; the search that found nothing more, 0.
  if (n > 0 && !SetLastIndex(re, end, true)) return;
  if (!SetLastIndex(re, 0, false)) return;
  if (n == 0) return ResultNull(r);
  ResultObject(r, a);
}

struct Found {
  int32_t m0, m1;
  std::vector<std::string> captures;  // those the match reported
};

// The replacement text of one match ($$, $&, $`, $', $n, $nn).
void Expand(const std::string& rep, const std::string& s, int32_t start, const Found& f, bool plain,
            std::string* out) {
  size_t count = f.captures.size();
  for (size_t i = 0; i < rep.size(); i++) {
    char c = rep[i];
    if (c != '$' || i + 1 >= rep.size()) {
      out->push_back(c);
      continue;
    }
    char n = rep[i + 1];
    if (n == '$') {
      out->push_back('$');
      i++;
    } else if (n == '&') {
      if (count > 0) *out += f.captures[0];
      i++;
    } else if (n == '\'') {
      *out += s.substr((size_t)f.m1);
      i++;
    } else if (n == '`') {
      *out += s.substr((size_t)start, (size_t)(f.m0 - start));
      i++;
    } else if (n >= '0' && n <= '9' && !plain) {
      // With ten pairs or more a second digit belongs to the reference: "$12" names pair 12, and
      // names nothing when the match has fewer pairs (it never falls back to "$1" and a "2").
      size_t k = (size_t)(n - '0');
      size_t used = 1;
      if (count >= 10 && i + 2 < rep.size() && rep[i + 2] >= '0' && rep[i + 2] <= '9') {
        k = k * 10 + (size_t)(rep[i + 2] - '0');
        used = 2;
      }
      if (k < count) *out += f.captures[k];
      i += used;
    } else {
      out->push_back('$');
      out->push_back(n);
      i++;
    }
  }
}

// One match's replacement appended to out. A replacement function's answer goes in whatever its call
// did: one that throws leaves its exception pending, and the matches after it are still replaced
// (their calls made too), so every listed match has had its turn when the exception reaches the
// script.
void Replacement(const RValue* rep, bool isFunction, const std::string& repText, const std::string& s,
                 int32_t start, const Found& f, bool plain, std::string* out) {
  if (!isFunction) {
    Expand(repText, s, start, f, plain, out);
    return;
  }
  std::vector<RValue> args;
  for (const std::string& c : f.captures) {
    RValue v;
    JS_MakeString(&v, c.c_str());
    args.push_back(v);
  }
  RValue pos, subj;
  ValueMakeReal(&pos, f.m0);
  JS_MakeString(&subj, s.c_str());
  args.push_back(pos);
  args.push_back(subj);
  RValue result = Undef();
  JS_Call(g_JS.global, &result, rep, (int32_t)args.size(), args.data());
  for (RValue& v : args) ValueRelease(&v);
  // The function's answer goes in as the runner writes any value out (a number 1.5 as 1.50, true as
  // 1, null as nothing), not by the script's own string conversion.
  StringBuilder text{};
  text.AppendValue(&result);
  *out += text.Text();
  text.Free();
  ValueRelease(&result);
}

void JS_StringReplace(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string s;
  if (!ThisText(self, &s)) return;
  // A missing pattern or replacement reads as undefined: its text is "undefined".
  RValue undef = Undef();
  const RValue* pat = argc > 0 ? &args[0] : &undef;
  const RValue* rep = argc > 1 ? &args[1] : &undef;
  bool isFunction = JS_IsCallable(rep);
  std::string repText;
  std::vector<Found> found;
  bool plain = !(argc > 0 && IsRegExp(&args[0]));
  // A RegExp's "global" is read and the replacement's text taken before it searches; a plain pattern
  // is converted and looked for first, and the replacement is taken only when the pattern is found.
  bool global = false;
  if (!plain && !GlobalOf(static_cast<ZVObjectBase*>(args[0].obj), &global)) return;
  if (!plain && !isFunction && !JS_TextOf(rep, &repText)) return;
  // Any pattern on the empty subject gives the empty text: the replacement is neither expanded nor
  // called. A RegExp's search would end there with lastIndex 0, so that is what it is left at.
  if (s.empty()) {
    std::string pattern;
    if (plain && !JS_TextOf(pat, &pattern)) return;
    if (!plain && !SetLastIndex(static_cast<ZVObjectBase*>(args[0].obj), 0, false)) return;
    return ResultString(r, "");
  }
  if (!plain) {
    ZVObjectBase* re = static_cast<ZVObjectBase*>(args[0].obj);
    CompiledPattern* p = PatternOf(re);
    if (global && !SetLastIndex(re, 0, false)) return;
    int32_t start = 0;
    int ov[kOvector];
    while (start <= (int32_t)s.size() && (int32_t)found.size() < kReplaceLimit) {
      int rc = MatchAt(p, s, start, ov);
      if (rc < 0) break;
      Found f{ov[0], ov[1], {}};
      for (int k = 0; k < rc; k++) {
        std::string t;
        Capture(s, ov, rc, k, &t);
        f.captures.push_back(t);
      }
      if (f.captures.empty()) f.captures.push_back(s.substr((size_t)ov[0], (size_t)(ov[1] - ov[0])));
      found.push_back(f);
      if (!global) break;
      start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    // A match's step writes its end with the throw flag; a global search ends on the step that found
    // nothing more, which writes 0.
    if (!found.empty() && !SetLastIndex(re, found.back().m1, true)) return;
    if ((global || found.empty()) && !SetLastIndex(re, 0, false)) return;
  } else {
    std::string pattern;
    if (!JS_TextOf(pat, &pattern)) return;
    size_t at = s.find(pattern);
    if (at != std::string::npos)
      found.push_back(Found{(int32_t)at, (int32_t)(at + pattern.size()), {pattern}});
    if (!found.empty() && !isFunction && !JS_TextOf(rep, &repText)) return;
  }
  if (found.empty()) return ResultString(r, s);
  std::string out = s.substr(0, (size_t)found[0].m0);
  for (size_t i = 0; i < found.size(); i++) {
    Replacement(rep, isFunction, repText, s, 0, found[i], plain, &out);
    size_t next = i + 1 < found.size() ? (size_t)found[i + 1].m0 : s.size();
    if ((size_t)found[i].m1 < next) out += s.substr((size_t)found[i].m1, next - (size_t)found[i].m1);
  }
  ResultString(r, out);
}

void JS_StringSplit(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string s;
  if (!ThisText(self, &s)) return;
  // The result holds the Array from here on, so a separator that cannot be converted leaves it empty.
  ZVObjectBase* a = JS_CreateArray(0);
  ResultObject(r, a);
  uint32_t n = 0;
  auto push = [&](const std::string& t) {
    RValue e;
    JS_MakeString(&e, t.c_str());
    JS_ArrayPut(a, n++, &e);
    ValueRelease(&e);
  };
  // The limit is read before the separator is looked at; one that cannot be converted counts as 0,
  // so the Array stays empty (an exception its conversion raised stays pending).
  double limit = 4294967295.0;
  if (argc > 1 && ValueKind(&args[1]) != VALUE_UNDEFINED) {
    RValue l = Undef();
    limit = JS_ToUint32(&l, &args[1]) == JS_OK ? l.real : 0;
  }
  const RValue* sep = argc > 0 ? &args[0] : nullptr;
  if (!sep || ValueKind(sep) == VALUE_UNDEFINED) return push(s);
  ZVObjectBase* rx = ObjectOf(sep);
  bool isRegExp = rx && rx->className && strcmp(rx->className, "RegExp") == 0;
  // A plain separator is converted even when the limit wants nothing, so one that cannot be converted
  // still raises its error.
  std::string t;
  if (!isRegExp && !JS_TextOf(sep, &t)) return;
  if (limit == 0) return;
  if (isRegExp) {
    CompiledPattern* p = PatternOf(rx);
    if (!p)
      return push(s);  // an object of class "RegExp" without a pattern (the prototype): no search matches
    int ov[kOvector];
    if (s.empty()) {
      if (MatchAt(p, s, 0, ov, MatchReport::kQuiet) < 0) push(s);
      return;
    }
    int32_t pieceStart = 0, q = 0;
    while (q < (int32_t)s.size() && n < limit) {
      int rc = MatchAt(p, s, q, ov, MatchReport::kQuiet);
      if (rc < 0) break;
      // A match that sets a group past the ones the vector holds is no match at this position; the
      // search is not anchored, so the next position may still find one.
      if (rc == 0) {
        q++;
        continue;
      }
      int32_t m0 = ov[0], e = ov[1];
      if (e == pieceStart) {  // an empty match where the piece starts cuts nothing
        q = m0 + 1;
        continue;
      }
      // An empty match at the very end still cuts: the piece before it, then the empty last piece.
      push(s.substr((size_t)pieceStart, (size_t)(m0 - pieceStart)));
      for (int k = 1; k < rc && n < limit; k++) {
        std::string c;
        Capture(s, ov, rc, k, &c);
        push(c);
      }
      pieceStart = e;
      q = e > m0 ? e : e + 1;
    }
    if (n < limit) push(s.substr((size_t)pieceStart));
    return;
  }
  if (t.empty()) {
    // One piece per byte: split works on the bytes of the text, so a character of two or more bytes
    // gives pieces that each hold a part of it.
    for (size_t i = 0; i < s.size() && n < limit; i++) push(s.substr(i, 1));
    return;
  }
  size_t pos = 0;
  while (n < limit) {
    size_t at = s.find(t, pos);
    if (at == std::string::npos) {
      push(s.substr(pos));
      break;
    }
    push(s.substr(pos, at - pos));
    pos = at + t.size();
  }
}

}  // namespace

void JS_InitRegExp(ZVObjectBase* global) {
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  proto->className = "RegExp";
  s_regexpProto = proto;
  JS_AddMethod(proto, "exec", JS_RegExpExec, 1);
  JS_AddMethod(proto, "test", JS_RegExpTest, 1);
  JS_AddMethod(proto, "toString", JS_RegExpToString, 0);
  CScriptRef* c = JS_NewNativeFunction(JS_RegExpConstruct, 2, false);
  c->constructHook = reinterpret_cast<void*>(&JS_RegExpConstruct);
  proto->AddObject("constructor", c, 0);
  c->AddObject("prototype", proto, 6);
  global->AddObject("RegExp", c, 0);
  ZVObjectBase* sp = g_JS.stringProto;
  JS_AddMethod(sp, "match", JS_StringMatch, 1);
  JS_AddMethod(sp, "search", JS_StringSearch, 1);
  JS_AddMethod(sp, "replace", JS_StringReplace, 2);
  JS_AddMethod(sp, "split", JS_StringSplit, 2);
}

int32_t JS_RegExpCompileAndMatch(const char* pattern, const char* flags, const char* subject) {
  ZVObjectBase* re = NewRegExp(pattern, flags);
  if (!re) return -2;
  int ov[kOvector];
  return MatchAt(PatternOf(re), subject, 0, ov);
}

void JS_RegExpMarkRoots() {
  if (s_regexpProto) s_regexpProto->Mark(nullptr, 0);
}
