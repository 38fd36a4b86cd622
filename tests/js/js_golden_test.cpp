// A byte-code program across the standard objects: each line of kCases is an expression (literals,
// arrays, objects, globals, members, indexing, method calls, new) compiled to assembler text (members
// by name and key, calls of function values with their this), one code entry per line, all assembled
// into one program and run in order under both loops. The printed results are compared with the
// reviewed text tests/js/golden/standard_objects.txt (KQ_UPDATE_GOLDEN=1 rewrites it). Property
// order follows the order names were first seen in the process, so no line prints an object of two
// properties or more.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "runner/script_object.h"
#include "tests/vm/vm_test_support.h"
#include "vm/js_runtime.h"

namespace {

const char* const kCases = R"(
Math.max(1, 5, 3)
Math.min()
Math.abs(-2.5)
Math.floor(-1.5)
Math.ceil(1.2)
Math.round(2.5)
Math.round(-2.5)
Math.sqrt(2)
Math.pow(2, 10)
Math.pow(NaN, 0)
Math.atan2(1, 1)
Math.sin(0)
Math.exp(1)
Math.log(10)
Math.PI
Math.E
Math.LN2
Math.SQRT2
Math.max(NaN, 1)
Math.min(-0, 0)
Number.MAX_VALUE
Number.MIN_VALUE
Number.NaN
Number.POSITIVE_INFINITY
Number(" 12 ")
Number("0x1F")
Number("1e3")
Number("abc")
Number(true)
Number(null)
(0.1).toString()
(255).toString(16)
(255).toString(2)
(-255).toString(36)
(0.5).toString(3)
(1e21).toString()
(123.456).toFixed(2)
(0.000001).toFixed(7)
(1.005).toFixed(2)
(123456).toExponential(2)
(0).toExponential()
(123.456).toPrecision(4)
(0.00001).toPrecision(1)
(1e21).toFixed(2)
(42).valueOf()
(3).toLocaleString()
String(123)
String(null)
String(undefined)
String(true)
String([1, [2, 3]])
String({})
"abc".length
"abc".charAt(1)
"abc".charAt(5)
"abc".charCodeAt(0)
"abcabc".indexOf("c")
"abcabc".indexOf("c", 3)
"abcabc".lastIndexOf("b")
"abcabc".indexOf("z")
"Hello".toUpperCase()
"Hello".toLowerCase()
"  pad  ".trim()
"a,b,,c".split(",")
"abc".split("")
"a1b2c3".split(/\d/)
"abcdef".substring(4, 1)
"abcdef".substr(-3, 2)
"abcdef".slice(-2)
"abcdef".slice(1, -1)
"ab".concat("cd", 1)
"x".concat()
String.fromCharCode(72, 105)
"abc".localeCompare("abd")
"aaa".replace("a", "b")
"aaa".replace(/a/g, "b")
"John Smith".replace(/(\w+)\s(\w+)/, "$2, $1")
"abc".replace(/b/, "[$&]")
"abc".replace(/b/, "$`$'")
"x-y-z".match(/-/g)
"x-y-z".match(/(y)/)
"abc".search(/c/)
"abc".search(/z/)
"abc"[1]
"abc"["length"]
"abc".toString()
"abc".valueOf()
"é".length
"\xf0\x9f\x98\x80".length
"\xf0\x9f\x98\x80".charCodeAt(0)
"\xf0\x9f\x98\x80".charCodeAt(1)
[1, 2, 3].length
[1, 2, 3].join("-")
[1, 2, 3].join()
[1, [2, 3], null, undefined].join()
[1, 2, 3].toString()
[3, 1, 2].sort()
[10, 9, 1].sort()
["b", "a", "c"].sort()
[1, 2, 3].reverse()
[1, 2, 3].concat([4, 5], 6)
[1, 2, 3, 4].slice(1, 3)
[1, 2, 3, 4].slice(-2)
[1, 2, 3].indexOf(2)
[1, 2, 3].indexOf(4)
[1, 2, 1].lastIndexOf(1)
[1, 2, 3].push(4)
[1, 2, 3].pop()
[].pop()
[1, 2, 3].shift()
[1, 2, 3].unshift(0)
[1, 2, 3, 4].splice(1, 2)
[1, 2, 3].splice(1)
[1, 2, 3][1]
[1, 2, 3][5]
[1, 2, 3]["length"]
[1, 2, 3]["1"]
Array.isArray([])
Array.isArray({})
Array(3).length
new Array(1, 2).length
new Array(5).join("x")
[1, 2, 3].map(Math.sqrt)
[1, 2, 3].filter(Boolean)
[0, 1, "", "a"].filter(Boolean)
[1, 2, 3].some(isNaN)
[1, 2, 3].every(isFinite)
[4, 9, 16].map(Math.sqrt).join(" ")
[1, 2, 3].reduce(Math.max)
[1, 2, 3].reduceRight(Math.min)
[].reduce(Math.max)
[1, 2, 3].forEach(isNaN)
Object.keys({"a": 1, "b": 2}).length
Object.keys({"a": 1})
Object.getOwnPropertyNames({"a": 1})
new Date(8.64e15).toISOString()
new Date(-1).toISOString()
Object.getPrototypeOf([]) === Array.prototype
Object.prototype.toString.call([])
Object.prototype.toString.call(null)
Object.prototype.toString.call(undefined)
Object.prototype.toString.call(1)
Object.prototype.toString.call("s")
Object.prototype.toString.call(true)
Object.prototype.toString.call(Math)
Object.prototype.toString.call(JSON)
({"a": 1}).hasOwnProperty("a")
({"a": 1}).hasOwnProperty("b")
({"a": 1}).hasOwnProperty("toString")
({"a": 1}).propertyIsEnumerable("a")
({"a": 1}).toString()
({"a": 1}).valueOf()
Object.isExtensible({})
Object.isExtensible(Object.preventExtensions({}))
Object.isFrozen(Object.freeze({"a": 1}))
Object.isSealed(Object.seal({"a": 1}))
Object.isFrozen({})
Object.getOwnPropertyDescriptor({"a": 1}, "a").value
Object.getOwnPropertyDescriptor({"a": 1}, "a").writable
Object.getOwnPropertyDescriptor([1], "length").enumerable
Object.getOwnPropertyDescriptor([1], "length").get
Object.defineProperty({}, "x", {"value": 5}).x
Object.create(null)
Object.create([]).length
Object({"k": 1}).k
Math.max.length
Math.max.apply(null, [1, 9, 3])
Math.max.call(null, 4, 2)
Math.max.bind(null, 7)(1)
Math.max.bind(null, 7, 8).length
Boolean(0)
Boolean("")
Boolean("0")
Boolean(NaN)
Boolean({})
new Boolean(false).valueOf()
new Boolean(false).toString()
true.toString()
Error("m").message
Error("m").name
Error("m").toString()
Error().toString()
TypeError("t").toString()
RangeError("r").name
SyntaxError("s").name
ReferenceError("x").message
EvalError("e").name
URIError("u").name
new Error("n").message
Error.prototype.name
TypeError.prototype.name
new RegExp("a+", "g").source
new RegExp("a+", "g").global
new RegExp("a+", "i").ignoreCase
new RegExp("^b", "m").multiline
new RegExp("a+", "g").lastIndex
/a(b)c/.exec("xabcx")
/a(b)c/.exec("xyz")
/abc/i.test("ABC")
/abc/.test("ABC")
/x/g.toString()
new RegExp("a|b").toString()
new RegExp("(").source
JSON.stringify({"a": [1, "b", true, null]})
JSON.stringify([1, 2, 3])
JSON.stringify("q\"uote")
JSON.stringify(1.5)
JSON.stringify(null)
JSON.stringify(undefined)
JSON.stringify({"nested": {"k": []}})
JSON.parse("[1, 2, 3]").length
JSON.parse("{\"a\": {\"b\": 2}}").a.b
JSON.parse("\"text\"")
JSON.parse("true")
JSON.parse("null")
JSON.parse("1e3")
JSON.parse("{bad")
JSON.parse("[1,]")
parseInt("42px")
parseInt("0x10")
parseInt("10", 2)
parseInt("z", 36)
parseInt("  -7")
parseInt("")
parseInt("9", 8)
parseFloat("3.14abc")
parseFloat(".5")
parseFloat("e5")
isNaN("abc")
isNaN("12")
isFinite(Infinity)
isFinite("1e308")
escape("a b")
unescape("%41")
NaN
Infinity
undefined
null
typeof
Date.UTC(2000, 0, 1)
new Date(Date.UTC(2020, 1, 29, 12, 30)).toISOString()
Date.parse("2001-02-03T04:05:06Z")
)";

// ---------------------------------------------------------------------------------------------------
// The expressions.

struct Node {
  enum Kind { NUM, STR, BOOL, NUL, GLOBAL, ARRAY, OBJECT, MEMBER, INDEX, CALL, APPLY, NEW, STRICT_EQ, REGEXP } kind;
  std::string text;  // number text, string, name
  std::vector<Node> kids;
};

struct Parser {
  const std::string& s;
  size_t i = 0;
  std::string error;
  explicit Parser(const std::string& text) : s(text) {}

  void Ws() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  }
  bool Eat(char c) {
    Ws();
    if (i < s.size() && s[i] == c) {
      i++;
      return true;
    }
    return false;
  }
  bool Fail(const std::string& w) {
    if (error.empty()) error = w + " at " + std::to_string(i) + " in " + s;
    return false;
  }
  std::string Ident() {
    Ws();
    size_t b = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$')) i++;
    return s.substr(b, i - b);
  }
  bool List(char close, std::vector<Node>* out) {
    if (Eat(close)) return true;
    for (;;) {
      Node n;
      if (!Expr(&n)) return false;
      out->push_back(n);
      if (Eat(close)) return true;
      if (!Eat(',')) return Fail("expected ,");
    }
  }
  bool String(Node* n) {
    // The assembler's escapes stand as they are: the text goes into push.s unchanged.
    n->kind = Node::STR;
    i++;
    size_t b = i;
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    if (i >= s.size()) return Fail("unterminated string");
    n->text = s.substr(b, i - b);
    i++;
    return true;
  }
  bool Primary(Node* n) {
    Ws();
    if (i >= s.size()) return Fail("expected an expression");
    char c = s[i];
    if (c == '"') return String(n);
    if (c == '(') {
      i++;
      if (!Expr(n)) return false;
      return Eat(')') || Fail("expected )");
    }
    if (c == '[') {
      i++;
      n->kind = Node::ARRAY;
      return List(']', &n->kids);
    }
    if (c == '{') {
      i++;
      n->kind = Node::OBJECT;
      if (Eat('}')) return true;
      for (;;) {
        Ws();
        Node key;
        if (i >= s.size() || s[i] != '"' || !String(&key)) return Fail("expected a key");
        if (!Eat(':')) return Fail("expected :");
        Node value;
        if (!Expr(&value)) return false;
        n->kids.push_back(key);
        n->kids.push_back(value);
        if (Eat('}')) return true;
        if (!Eat(',')) return Fail("expected ,");
      }
    }
    if (c == '/') {
      // A pattern literal: new RegExp(source, flags).
      size_t b = ++i;
      while (i < s.size() && s[i] != '/') i += s[i] == '\\' ? 2 : 1;
      if (i >= s.size()) return Fail("unterminated pattern");
      Node source{Node::STR, "", {}};
      for (size_t k = b; k < i; k++) source.text += s[k] == '\\' ? std::string("\\\\") : std::string(1, s[k]);
      i++;
      Node flags{Node::STR, Ident(), {}};
      *n = Node{Node::REGEXP, "", {source, flags}};
      return true;
    }
    if (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t b = i;
      if (c == '-') i++;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                              ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        i++;
      n->kind = Node::NUM;
      n->text = s.substr(b, i - b);
      return true;
    }
    std::string id = Ident();
    if (id.empty()) return Fail("unexpected character");
    if (id == "true" || id == "false") {
      *n = Node{Node::BOOL, id == "true" ? "1" : "0", {}};
    } else if (id == "null") {
      n->kind = Node::NUL;
    } else if (id == "new") {
      std::string name = Ident();
      n->kind = Node::NEW;
      n->kids.push_back(Node{Node::GLOBAL, name, {}});
      if (!Eat('(')) return Fail("expected (");
      return List(')', &n->kids);
    } else {
      *n = Node{Node::GLOBAL, id, {}};
    }
    return true;
  }
  bool Postfix(Node* n) {
    if (!Primary(n)) return false;
    for (;;) {
      if (Eat('.')) {
        std::string name = Ident();
        if (name.empty()) return Fail("expected a name");
        if (Eat('(')) {
          Node call{Node::CALL, name, {*n}};
          if (!List(')', &call.kids)) return false;
          *n = call;
        } else {
          *n = Node{Node::MEMBER, name, {*n}};
        }
      } else if (Eat('[')) {
        Node key;
        if (!Expr(&key)) return false;
        if (!Eat(']')) return Fail("expected ]");
        *n = Node{Node::INDEX, "", {*n, key}};
      } else if (Eat('(')) {
        // A call of a value.
        Node call{Node::APPLY, "", {*n}};
        if (!List(')', &call.kids)) return false;
        *n = call;
      } else {
        return true;
      }
    }
  }
  bool Expr(Node* n) {
    if (!Postfix(n)) return false;
    Ws();
    if (s.compare(i, 3, "===") == 0) {
      i += 3;
      Node right;
      if (!Postfix(&right)) return false;
      *n = Node{Node::STRICT_EQ, "", {*n, right}};
    }
    return true;
  }
};

// Assembler text that leaves the node's value on the stack.
struct Emitter {
  std::string out;
  int labels = 0;
  void Line(const std::string& l) { out += "        " + l + "\n"; }
  void Args(const std::vector<Node>& kids, size_t from) {
    // The first argument lies lowest: pushed last.
    for (size_t k = kids.size(); k-- > from;) Emit(kids[k]);
  }
  void Global(const std::string& name) {
    Line("push.s \"" + name + "\"");
    Line("conv.s.v");
    Line("call.i js_global 1");
  }
  void Emit(const Node& n) {
    switch (n.kind) {
      case Node::NUM:
        Line("push.d " + n.text);
        Line("conv.d.v");
        break;
      case Node::STR:
        Line("push.s \"" + n.text + "\"");
        Line("conv.s.v");
        break;
      case Node::BOOL:
        Line("push.b " + n.text);
        Line("conv.b.v");
        break;
      case Node::NUL:
        Line("call.i @@Null@@ 0");
        break;
      case Node::GLOBAL:
        Global(n.text);
        break;
      case Node::ARRAY:
        Args(n.kids, 0);
        Line("call.i @@NewArray@@ " + std::to_string(n.kids.size()));
        break;
      case Node::OBJECT:
        Args(n.kids, 0);
        Line("call.i @@NewObject@@ " + std::to_string(n.kids.size()));
        break;
      case Node::MEMBER:
        Emit(n.kids[0]);
        Line("push.v member." + n.text);
        break;
      case Node::INDEX:
        Emit(n.kids[1]);
        Emit(n.kids[0]);
        Line("push.v keyed.k");
        break;
      case Node::CALL:
        // function, this, arguments: the receiver read once, its member taken from a copy.
        Args(n.kids, 1);
        Emit(n.kids[0]);
        Line("dup.v 0");
        Line("push.v member." + n.text);
        Line("call.v " + std::to_string(n.kids.size() - 1));
        break;
      case Node::APPLY:
        // A plain call: the global scope is this.
        Args(n.kids, 1);
        Line("call.i @@GlobalScope@@ 0");
        Emit(n.kids[0]);
        Line("call.v " + std::to_string(n.kids.size() - 1));
        break;
      case Node::NEW:
        Args(n.kids, 1);
        Emit(n.kids[0]);
        Line("call.i @@new@@ " + std::to_string(n.kids.size()));
        break;
      case Node::REGEXP:
        Emit(Node{Node::NEW, "", {Node{Node::GLOBAL, "RegExp", {}}, n.kids[0], n.kids[1]}});
        break;
      case Node::STRICT_EQ: {
        std::string yes = "yes" + std::to_string(labels), done = "done" + std::to_string(labels++);
        Emit(n.kids[0]);
        Emit(n.kids[1]);
        Line("set.v.v mode=14");
        Line("bt " + yes);
        Line("push.b 0");
        Line("b " + done);
        out += yes + ":\n";
        Line("push.b 1");
        out += done + ":\n";
        Line("conv.b.v");
        break;
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------------
// Printing.

std::string Quote(const char* t) {
  std::string s = "\"";
  for (const char* p = t; *p; p++) {
    if (*p == '"' || *p == '\\') s += '\\';
    s += *p;
  }
  return s + "\"";
}

std::string Show(const RValue& v, int depth = 0) {
  switch (ValueKind(&v)) {
    case VALUE_UNDEFINED:
      return "undefined";
    case VALUE_NULL:
      return "null";
    case VALUE_STRING:
      return Quote(ValueGetString(&v) ? ValueGetString(&v) : "");
    case VALUE_OBJECT: {
      ZVObjectBase* o = static_cast<ZVObjectBase*>(v.obj);
      if (!o) return "null object";
      if (JS_IsCallableObject(o)) return "function";
      if (JS_IsArray(o) && depth < 4) {
        std::string s = "[";
        uint32_t n = JS_ArrayLength(o);
        ZVObjectBase* store = JS_ArrayStore(o);
        for (uint32_t i = 0; i < n && store; i++) s += (i ? ", " : "") + Show(*store->GetSlot(int32_t(i)), depth + 1);
        return s + "]";
      }
      RValue text;
      ValueSetUndefined(&text);
      std::string s = o->className ? std::string(o->className) + " " : "";
      if (JS_JsonStringify(&v, &text) && ValueKind(&text) == VALUE_STRING) s += ValueGetString(&text);
      ValueRelease(&text);
      return s;
    }
    default: {
      RValue text;
      ValueSetUndefined(&text);
      JS_ToString(&text, &v);
      std::string s = ValueKind(&text) == VALUE_STRING && ValueGetString(&text) ? ValueGetString(&text) : "?";
      ValueRelease(&text);
      return (ValueKind(&v) == VALUE_BOOL ? "bool " : "") + s;
    }
  }
}

// The printed form of a value, as a string.
void JsShow(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string text = argc > 0 ? Show(args[0]) : "<nothing>";
  ValueRelease(r);
  JS_MakeString(r, text.c_str());
}

void JsGlobal(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  ValueSetUndefined(r);
  if (argc < 1 || !g_JS.global || ValueKind(&args[0]) != VALUE_STRING) return;
  JS_GetPropertyValue(g_JS.global, r, ValueGetString(&args[0]));
}

class JsGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      JS_InstallInterpreterHooks();
      Function_Add("js_global", JsGlobal, 1, false);
      Function_Add("js_show", JsShow, 1, false);
      return true;
    }();
    (void)once;
    VmTestReset();
    JS_ClearException();
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
  }
};

TEST_F(JsGolden, StandardObjects) {
  std::vector<std::string> lines;
  std::string program;
  {
    std::istringstream in(kCases);
    std::string line;
    Emitter e;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      Node n;
      Parser parser(line);
      if (line == "typeof") {
        // typeof across the kinds, through the operator built-in.
        for (const char* g : {"undefined", "NaN", "Math", "isNaN"}) {
          Node global{Node::GLOBAL, g, {}};
          e.out += ".code c" + std::to_string(lines.size()) + "\n";
          e.Emit(global);
          e.Line("call.i @@typeof@@ 1");
          e.Line("call.i js_show 1");
          e.Line("ret.v");
          lines.push_back(std::string("typeof ") + g);
        }
        continue;
      }
      ASSERT_TRUE(parser.Expr(&n) && parser.i == line.size()) << parser.error << " / " << line;
      e.out += ".code c" + std::to_string(lines.size()) + "\n";
      e.Emit(n);
      e.Line("call.i js_show 1");
      e.Line("ret.v");
      lines.push_back(line);
    }
    program = e.out;
  }
  VmProgram p(program);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  std::string printed;
  for (size_t i = 0; i < lines.size(); i++) {
    // Each entry's own run under both loops: a throw ends that entry alone.
    VmResult r = p.Run("c" + std::to_string(i), false);
    VmResult d = p.Run("c" + std::to_string(i), true);
    EXPECT_EQ(r.errors, d.errors) << lines[i];
    std::string shown;
    if (!r.errors.empty()) {
      std::string e = r.errors[0];
      const std::string prefix = "Unable to find a handler for exception ";
      if (e.compare(0, prefix.size(), prefix) == 0) e = "throws " + e.substr(prefix.size());
      while (!e.empty() && e.back() == '\n') e.pop_back();
      for (char& c : e)
        if (c == '\n') c = ' ';
      shown = e;
    } else {
      // js_show's string: the printed form.
      shown = r.value;
      if (shown.size() >= 9 && shown.compare(0, 8, "string \"") == 0) shown = shown.substr(8, shown.size() - 9);
    }
    printed += lines[i] + "  =>  " + shown + "\n";
  }
  ScriptObject_SetObjectRuntime(false);

  const char* root = std::getenv("KQ_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::string path = std::string(root) + "/tests/js/golden/standard_objects.txt";
  const char* update = std::getenv("KQ_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << printed;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden text " << path << " (KQ_UPDATE_GOLDEN=1 writes it)";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), printed);
}

}  // namespace
