// The expression harness of the object runtime's tests (see js_expr_support.h).
#include "tests/js/js_expr_support.h"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "vm/vm_assembler.h"
#include "tests/vm/vm_test_support.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// The expressions.

struct Node {
  // The kind decides how text and kids are read. MEMBER and CALL keep the member's name in text
  // and the object in kids[0]; CALL, APPLY and NEW hold their arguments from kids[1] on. INDEX has
  // the object, then the key. OBJECT alternates keys and values, and REGEXP has the source, then
  // the flags.
  enum Kind {
    NUM,
    STR,
    BOOL,
    NUL,
    HOLE,
    GLOBAL,
    ARRAY,
    OBJECT,
    MEMBER,
    INDEX,
    CALL,
    APPLY,
    NEW,
    STRICT_EQ,
    EQ,
    INSTANCEOF,
    IN,
    TYPEOF,
    REGEXP,
    OPCODE
  } kind;
  std::string text;  // number text, string, name
  std::vector<Node> kids;
};

// Recursive descent in three levels: Expr reads at most one comparison between two Postfix
// operands, and Postfix adds members, indexes and calls to a Primary. The parsing methods return
// false on failure and leave the reason in error; i stands at the next unread character.
struct Parser {
  // A reference, so the text must outlive the parser.
  const std::string& s;
  size_t i = 0;
  std::string error;
  explicit Parser(const std::string& text) : s(text) {}

  void Ws() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  }
  // Consumes the character on a match and otherwise moves past white space alone, so callers can
  // try one alternative after another.
  bool Eat(char c) {
    Ws();
    if (i < s.size() && s[i] == c) {
      i++;
      return true;
    }
    return false;
  }
  bool Fail(const std::string& w) {
    // The first message is kept: it comes from the innermost failure, and the callers above would
    // cover it with a vaguer one.
    if (error.empty()) error = w + " at " + std::to_string(i) + " in " + s;
    return false;
  }
  // May return an empty name, and lets a name begin with a digit; callers that need a name test
  // for the empty one.
  std::string Ident() {
    Ws();
    size_t b = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$'))
      i++;
    return s.substr(b, i - b);
  }
  // A list up to `close`; with `holes`, an empty place between commas is a missing element.
  bool List(char close, std::vector<Node>* out, bool holes = false) {
    // The opening bracket has been consumed by the caller, so an immediate close is an empty list.
    if (Eat(close)) return true;
    for (;;) {
      Node n;
      Ws();
      // "[1,,2]" gives three kids with a hole in the middle. A comma before the close adds a hole
      // as well: "[1,]" has two kids, where JavaScript would count one.
      if (holes && i < s.size() && (s[i] == ',' || s[i] == close)) {
        n.kind = Node::HOLE;
      } else if (!Expr(&n)) {
        return false;
      }
      out->push_back(n);
      if (Eat(close)) return true;
      if (!Eat(',')) return Fail("expected ,");
    }
  }
  bool String(Node* n) {
    // The assembler's escapes stand as they are: the text goes into push.s unchanged.
    n->kind = Node::STR;
    // Steps over the opening quote, which the caller has already seen.
    i++;
    size_t b = i;
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    // An escape moves two characters, so a backslash at the very end takes i past the size; hence
    // >= and not ==.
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
      return List(']', &n->kids, true);
    }
    if (c == '{') {
      i++;
      n->kind = Node::OBJECT;
      if (Eat('}')) return true;
      for (;;) {
        Ws();
        Node key;
        // The quote is tested before String runs, because String skips its first character unseen.
        // Keys without quotes are refused.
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
      // String literals arrive with their escapes already written for the assembler, but a pattern
      // doesn't, so its backslashes are doubled: /\d/ becomes \\d, which the assembler reads back
      // as \d.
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
      // The minus sign belongs to the literal, as there is no subtraction. A later sign is taken
      // just after e or E, so "1e-5" stays one number. Letters are let through, and the assembler
      // judges the text.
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
    } else if (id == "unset") {
      n->kind = Node::HOLE;  // a missing value, as in a missing element
    } else if (id == "typeof") {
      n->kind = Node::TYPEOF;
      n->kids.resize(1);
      // The operand is a Postfix, so typeof a.b === "x" compares the type of a.b and doesn't take
      // the type of the comparison.
      return Postfix(&n->kids[0]);
    } else if (id == "op") {
      // op("instruction; instruction", operands...): the operands pushed first to last, then the
      // instructions, which must leave one value.
      Ws();
      if (!Eat('(') || i >= s.size() || s[i] != '"') return Fail("expected op(\"instructions\"");
      Node text;
      if (!String(&text)) return false;
      n->kind = Node::OPCODE;
      n->text = text.text;
      if (Eat(')')) return true;
      if (!Eat(',')) return Fail("expected ,");
      return List(')', &n->kids);
    } else if (id == "new") {
      // The constructor is a single name, which becomes kids[0]. The Postfix loop then works on
      // the new object, as in new F().x.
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
    // Each round wraps what has been read so far, so a.b[0](1) is a call of an index of a member.
    // The old node is copied into the new one's kids before *n is overwritten.
    for (;;) {
      if (Eat('.')) {
        std::string name = Ident();
        if (name.empty()) return Fail("expected a name");
        // A name followed by "(" becomes one CALL node, so that the object before the dot can be
        // passed as this. Kept apart, as in (a.f)(1), it would be an APPLY with the global scope
        // as this.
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
    // The longer operator is tested first, as "===" also begins with "==" and "instanceof" with
    // "in". Only one comparison is read, so chains need parentheses. At the end of the text
    // compare is still valid and simply finds no match.
    if (s.compare(i, 3, "===") == 0) {
      i += 3;
      Node right;
      if (!Postfix(&right)) return false;
      *n = Node{Node::STRICT_EQ, "", {*n, right}};
    } else if (s.compare(i, 2, "==") == 0) {
      i += 2;
      Node right;
      if (!Postfix(&right)) return false;
      *n = Node{Node::EQ, "", {*n, right}};
    } else if (s.compare(i, 10, "instanceof") == 0) {
      i += 10;
      Node right;
      if (!Postfix(&right)) return false;
      *n = Node{Node::INSTANCEOF, "", {*n, right}};
    } else if (s.compare(i, 2, "in") == 0 &&
               (i + 2 == s.size() || std::isspace(static_cast<unsigned char>(s[i + 2])))) {
      i += 2;
      Node right;
      if (!Postfix(&right)) return false;
      *n = Node{Node::IN, "", {*n, right}};
    }
    return true;
  }
};

// Assembler text that leaves the node's value on the stack. For a game the program runs, globals are
// members of the global scope object and a missing value is an unset variable's; the harness's own
// built-ins serve the in-process runs.
struct Emitter {
  std::string out;
  // Numbers the branch labels. The count is per emitter, so texts of several emitters joined in
  // one program need different label prefixes.
  int labels = 0;
  // Chooses how globals and missing values are reached: through the running game's own scope, or
  // through the js_global and js_hole built-ins that JsExprSetUp registers.
  bool program = false;
  std::string labelPrefix;
  bool scopedGlobals = false;  // globals read along the global scope chain, as a game's code does
  void Line(const std::string& l) { out += "        " + l + "\n"; }
  void Args(const std::vector<Node>& kids, size_t from) {
    // The first argument lies lowest: pushed last.
    for (size_t k = kids.size(); k-- > from;) Emit(kids[k]);
  }
  void Global(const std::string& name) {
    // Takes precedence over program when both are set.
    if (scopedGlobals) return Line("push.v scoped." + name);
    if (program) {
      Line("call.i @@GlobalScope@@ 0");
      Line("push.v member." + name);
      return;
    }
    Line("push.s \"" + name + "\"");
    Line("conv.s.v");
    Line("call.i js_global 1");
  }
  // Children first, then the instruction that uses them; each node must leave exactly one value,
  // or its parent would take the wrong operands. Literals are pushed in their own type and then
  // converted to a variable.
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
      case Node::NUL: Line("call.i @@Null@@ 0"); break;
      case Node::HOLE: Line(program ? "push.v unset.hole" : "call.i js_hole 0"); break;
      case Node::TYPEOF:
        Emit(n.kids[0]);
        Line("call.i @@typeof@@ 1");
        break;
      case Node::INSTANCEOF:
        // The operator takes the constructor first, the value tested second.
        Emit(n.kids[0]);
        Emit(n.kids[1]);
        Line("call.i @@instanceof@@ 2");
        break;
      case Node::GLOBAL: Global(n.text); break;
      case Node::ARRAY:
        Args(n.kids, 0);
        Line("call.i @@NewArray@@ " + std::to_string(n.kids.size()));
        break;
      case Node::OBJECT:
        Args(n.kids, 0);
        // Keys and values are counted separately: {"a": 1} passes 2.
        Line("call.i @@NewObject@@ " + std::to_string(n.kids.size()));
        break;
      case Node::MEMBER:
        Emit(n.kids[0]);
        Line("push.v member." + n.text);
        break;
      case Node::INDEX:
        // The key must lie under the object, so its side effects come before the object's.
        // EmitRow's keyed store uses the same order.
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
        // kids[0] is the receiver and not an argument, so a.f(1, 2), with three kids, passes 2.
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
        // Here the constructor is itself an argument of the built-in and is counted: new F(1, 2)
        // passes 3.
        Line("call.i @@new@@ " + std::to_string(n.kids.size()));
        break;
      case Node::OPCODE: {
        // Pushed first to last, unlike call arguments, so the last operand is on top for the first
        // instruction.
        for (const Node& k : n.kids) Emit(k);
        size_t from = 0;
        // Cuts at each semicolon, even one inside a quoted operand, so the instructions can't
        // contain one in a string.
        for (size_t semicolon; (semicolon = n.text.find(';', from)) != std::string::npos;
             from = semicolon + 1)
          Line(n.text.substr(from, semicolon - from));
        Line(n.text.substr(from));
        break;
      }
      case Node::REGEXP:
        // Rewritten as a constructor call, so a literal and new RegExp(...) run the same code.
        Emit(Node{Node::NEW, "", {Node{Node::GLOBAL, "RegExp", {}}, n.kids[0], n.kids[1]}});
        break;
      case Node::STRICT_EQ:
      case Node::EQ:
      case Node::IN: {
        std::string yes = labelPrefix + "yes" + std::to_string(labels);
        // The number is taken before the operands are emitted, so a comparison nested in them gets
        // other labels: in (1 == 2) == 3 the outer one has yes0 and the inner yes1.
        std::string done = labelPrefix + "done" + std::to_string(labels++);
        Emit(n.kids[0]);
        Emit(n.kids[1]);
        Line(n.kind == Node::EQ   ? "set.v.v mode=12"
             : n.kind == Node::IN ? "set.v.v mode=11"
                                  : "set.v.v mode=14");
        // The branch turns the comparison's outcome into a value. Both paths push a 0 or 1 of the
        // same type before they meet, so the one conversion after the done label serves both.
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

}  // namespace

// The form the tests compare: strings are quoted and booleans marked "bool", so "1", 1 and true
// stay apart. depth counts the arrays around the value.
std::string JsShowValue(const RValue& v, int depth) {
  switch (ValueKind(&v)) {
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_NULL: return "null";
    case VALUE_UNSET: return "<missing>";
    case VALUE_STRING: return Quote(ValueGetString(&v) ? ValueGetString(&v) : "");
    case VALUE_OBJECT: {
      ZVObjectBase* o = static_cast<ZVObjectBase*>(v.obj);
      if (!o) return "null object";
      if (JS_IsCallableObject(o)) return "function";
      // Elements are printed one by one so that a missing one shows as <missing>. The depth bound
      // ends the recursion for an array that holds itself; arrays nested deeper go through JSON
      // below.
      if (JS_IsArray(o) && depth < 4) {
        std::string s = "[";
        uint32_t n = JS_ArrayLength(o);
        ZVObjectBase* store = JS_ArrayStore(o);
        for (uint32_t i = 0; i < n && store; i++)
          s += (i ? ", " : "") + JsShowValue(*store->GetSlot(int32_t(i)), depth + 1);
        return s + "]";
      }
      RValue text;
      ValueSetUndefined(&text);
      std::string s = o->className ? std::string(o->className) + " " : "";
      // Without a string result the class name alone is printed, if there is one.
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

namespace {

// The printed form of a value, as a string.
void JsShow(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Built before r is released, so it stays right even if r and an argument share a value.
  std::string text = argc > 0 ? JsShowValue(args[0]) : "<nothing>";
  ValueRelease(r);
  JS_MakeString(r, text.c_str());
}

void JsGlobal(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  // The answer when the argument is no string or there is no global object yet.
  ValueSetUndefined(r);
  if (argc < 1 || !g_JS.global || ValueKind(&args[0]) != VALUE_STRING) return;
  JS_GetPropertyValue(g_JS.global, r, ValueGetString(&args[0]));
}

void JsHole(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  r->v64 = 0;
  r->flags = 0;
  r->kind = VALUE_UNSET;
}

}  // namespace

void JsExprSetUp() {
  // The initialiser of a static runs once per process, so the functions are registered a single
  // time however many tests call this.
  static bool once = [] {
    JS_InstallInterpreterHooks();
    Function_Add("js_global", JsGlobal, 1, false);
    Function_Add("js_show", JsShow, 1, false);
    Function_Add("js_hole", JsHole, 0, false);
    return true;
  }();
  (void)once;
  VmTestReset();
  JS_ClearException();
  // A new global object each time, so that properties set on the old one are not carried into the
  // next test.
  CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
}

std::string JsExpressionCode(const std::string& expression, std::string* error) {
  Node n;
  Parser parser(expression);
  bool parsed = parser.Expr(&n);
  parser.Ws();
  // Expr can succeed on a mere beginning: of "1 2" it reads the 1. The position has to be checked
  // as well.
  if (!parsed || parser.i != expression.size()) {
    *error = parser.error.empty() ? "unexpected text at the end of " + expression : parser.error;
    return "";
  }
  Emitter e;
  // Missing values still go through js_hole, since program stays false. The labels have no prefix,
  // so two results that contain comparisons can't be joined under one code entry.
  e.scopedGlobals = true;
  e.Emit(n);
  return e.out;
}

std::vector<std::string> JsEvaluate(const std::vector<std::string>& expressions) {
  // One emitter for all entries: its label count runs on, so no two comparisons share a label.
  Emitter e;
  for (size_t k = 0; k < expressions.size(); k++) {
    Node n;
    Parser parser(expressions[k]);
    bool parsed = parser.Expr(&n);
    parser.Ws();
    EXPECT_TRUE(parsed && parser.i == expressions[k].size()) << parser.error << " / " << expressions[k];
    // One bad expression empties the whole result, because the entries are assembled together.
    if (!parsed || parser.i != expressions[k].size()) return {};
    e.out += ".code c" + std::to_string(k) + "\n";
    e.Emit(n);
    e.Line("call.i js_show 1");
    e.Line("ret.v");
  }
  VmProgram p(e.out);
  EXPECT_TRUE(p.Ok()) << p.Error();
  if (!p.Ok()) return {};
  std::string refused = p.Prepare();
  EXPECT_EQ(refused, "");
  if (!refused.empty()) return {};
  // Switched on after the last early return and off again below, so it can't stay on for other
  // tests.
  ScriptObject_SetObjectRuntime(true);
  std::vector<std::string> printed;
  for (size_t k = 0; k < expressions.size(); k++) {
    // Every expression is run in both modes of Run, and errors and value must agree; what is
    // returned comes from the first run.
    VmResult r = p.Run("c" + std::to_string(k), false);
    VmResult d = p.Run("c" + std::to_string(k), true);
    EXPECT_EQ(r.errors, d.errors) << expressions[k];
    EXPECT_EQ(r.value, d.value) << expressions[k];
    std::string shown;
    if (!r.errors.empty()) {
      // Only the first error is shown. Its trailing newlines are cut before the inner ones become
      // spaces, so no space is left at the end.
      shown = r.errors[0];
      const std::string prefix = "Unable to find a handler for exception ";
      if (shown.compare(0, prefix.size(), prefix) == 0) shown = "throws " + shown.substr(prefix.size());
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      for (char& c : shown)
        if (c == '\n') c = ' ';
    } else {
      // js_show's string: the printed form.
      shown = r.value;
      // Strips the 8 characters before the text and the quote after it: string "42" has 11
      // characters, and 11 - 9 leaves the 2 of 42.
      if (shown.size() >= 9 && shown.compare(0, 8, "string \"") == 0)
        shown = shown.substr(8, shown.size() - 9);
    }
    printed.push_back(shown);
  }
  ScriptObject_SetObjectRuntime(false);
  return printed;
}

namespace {

// The bytes the assembler makes of a piece of code (its labels its own).
uint32_t CodeSize(const std::string& piece) {
  // The piece is assembled on its own, so it must define each label it branches to.
  VMAsmProgram p;
  std::string error;
  if (!VMAssemble(".code piece\n" + piece, &p, &error)) {
    ADD_FAILURE() << error << "\n" << piece;
    return 0;
  }
  return uint32_t(p.buffers[0].code.size());
}

}  // namespace

namespace {

// Parses a whole expression; false, with a failure added, when it does not parse.
bool ParseWhole(const std::string& text, Node* n) {
  Parser parser(text);
  bool parsed = parser.Expr(n);
  parser.Ws();
  EXPECT_TRUE(parsed && parser.i == text.size()) << parser.error << " / " << text;
  // Text left over after a complete expression counts as a failure too.
  return parsed && parser.i == text.size();
}

// A row of the program: statements "NAME = EXPRESSION" (a global) or "NAME[KEY] = EXPRESSION" (a keyed
// store into the global NAME), each followed by "; ", then the expression whose value is shown.
// The next "; " at or after `from` outside string literals and brackets (an op()'s instructions hold
// their own), or npos.
size_t NextStatementEnd(const std::string& row, size_t from) {
  // Of x = op("a; b", 1); x the semicolon inside the quotes is passed over and the one after the
  // bracket is found. A semicolon without a space after it doesn't end a statement.
  int depth = 0;
  for (size_t i = from; i < row.size(); i++) {
    char c = row[i];
    if (c == '"') {
      for (i++; i < row.size() && row[i] != '"'; i++)
        if (row[i] == '\\') i++;
    } else if (c == '(' || c == '[' || c == '{') {
      depth++;
    } else if (c == ')' || c == ']' || c == '}') {
      depth--;
    } else if (c == ';' && depth == 0 && i + 1 < row.size() && row[i + 1] == ' ') {
      return i;
    }
  }
  return std::string::npos;
}

bool EmitRow(Emitter* e, const std::string& row) {
  size_t from = 0;
  for (size_t at; (at = NextStatementEnd(row, from)) != std::string::npos; from = at + 2) {
    const std::string statement = row.substr(from, at - from);
    // With its spaces, " = " can't match inside == or ===.
    size_t eq = statement.find(" = ");
    Node value;
    if (eq == std::string::npos) {
      ADD_FAILURE() << "not a statement: " << statement;
      return false;
    }
    if (!ParseWhole(statement.substr(eq + 3), &value)) return false;
    std::string target = statement.substr(0, eq);
    // The value goes on the stack first, with the key and then the object above it for a keyed
    // store.
    e->Emit(value);
    size_t bracket = target.find('[');
    if (bracket == std::string::npos) {
      e->Line("pop.v.v global." + target);
      continue;
    }
    Node key;
    // Leaves out both brackets: for a[10] the size is 5 and the bracket at 1, so 5 - 1 - 2 = 2
    // characters remain. The target must therefore end with the closing bracket.
    if (!ParseWhole(target.substr(bracket + 1, target.size() - bracket - 2), &key)) return false;
    e->Emit(key);
    e->Global(target.substr(0, bracket));
    e->Line("pop.v.v keyed.k");
  }
  Node n;
  if (!ParseWhole(row.substr(from), &n)) return false;
  e->Emit(n);
  return true;
}

}  // namespace

std::string JsProgramCode(const std::string& entry, const std::vector<std::string>& expressions) {
  std::string text = ".code " + entry + "\n";
  // The byte offset at which the current piece starts. Catch addresses count from the start of the
  // entry, so it must grow by exactly what is appended to text.
  uint32_t at = 0;
  for (size_t k = 0; k < expressions.size(); k++) {
    const std::string number = std::to_string(k), next = "next" + number;
    // The expression's line, "k: " and its text, inside a try block.
    Emitter body;
    body.program = true;
    // Gives each row its own labels, such as e3_yes0, since all rows share one code entry.
    body.labelPrefix = "e" + number + "_";
    body.Line("push.s \"" + number + ": \"");
    body.Line("conv.s.v");
    // A row that doesn't parse makes the whole result empty; the failure has been added by then.
    if (!EmitRow(&body, expressions[k])) return "";
    body.Line("call.i string 1");
    body.Line("add.v.v");
    body.Line("call.i show_debug_message 1");
    body.Line("popz.v");
    // The handler is removed before the jump over the catch block, or an error in a later row
    // could still end up here.
    body.Line("call.i @@try_unhook@@ 0");
    body.Line("popz.v");
    body.Line("b " + next);
    // The catch block: "k: throws " and the exception's text.
    Emitter caught;
    // The call's own result is dropped first; the exception's value lies beneath it and is then
    // stored in a global, so that the row's prefix can be pushed before it for the addition.
    caught.Line("call.i @@finish_catch@@ 0");
    caught.Line("popz.v");
    caught.Line("pop.v.v global.js_caught");
    caught.Line("push.s \"" + number + ": throws \"");
    caught.Line("conv.s.v");
    caught.Line("push.v global.js_caught");
    caught.Line("call.i string 1");
    caught.Line("add.v.v");
    caught.Line("call.i show_debug_message 1");
    caught.Line("popz.v");
    // Installs the handler. The catch address is a number in the code, so it has to be known
    // before the piece is put together.
    auto head = [](uint32_t catchAt) {
      Emitter h;
      h.Line("push.i.e -1");
      h.Line("conv.i.v");
      h.Line("push.i.e " + std::to_string(catchAt));
      h.Line("conv.i.v");
      h.Line("call.i @@try_hook@@ 2");
      h.Line("popz.v");
      return h.out;
    };
    // The catch block follows the head and the body, so their sizes are added to the piece's
    // start. The head is measured with address 0, which relies on the immediate taking the same
    // room for each value. The label is added to the body because its last branch needs a target;
    // it takes no bytes.
    const uint32_t catchAt = at + CodeSize(head(0)) + CodeSize(body.out + next + ":\n");
    EXPECT_LT(catchAt, 32768u) << "a catch address past the immediate's range";
    const std::string piece = head(catchAt) + body.out + caught.out + next + ":\n";
    text += piece;
    at += CodeSize(piece);
  }
  // The last piece's closing label stands here, so both of its paths end at this exit.
  return text + "        exit.i\n";
}
