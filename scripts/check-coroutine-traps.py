#!/usr/bin/env python3
"""Finds the source shapes that GCC 12 miscompiles in coroutines (docs/DEVELOPING.md, "Traps of
this toolchain") before they reach a user:

  operand     co_await as an operand of ?:, && or || (evaluated twice or destroyed twice)
  temporary   a string literal, braced list, lambda or QPointer made inside a co_await expression
              (destroyed twice)
  member-call a call through a member-function pointer inside a coroutine body (read from the
              wrong frame)
  capture     a lambda coroutine with captures: the closure holds them, and it can die while the
              coroutine is suspended; pass them as parameters of a capture-free lambda instead

It reads tokens, not a parse tree, so it knows no types: it flags every such shape, and the tree
keeps none of them. Usage:
  check-coroutine-traps.py [PATH...]   check the files (default: the tree's sources); exit 1 on a find
  check-coroutine-traps.py --self-test DIR
      every DIR/*.cpp marks each line that must be flagged with a comment "trap: <kind>"; every
      other line must pass
"""

import os
import re
import sys

SOURCE_DIRS = ("app", "host", "winsim", "tests", "bench")
# The self-test's inputs hold the traps on purpose.
SKIP_DIRS = (os.path.join("tests", "data"),)

PUNCTUATORS = sorted(
    "->* ... <=> <<= >>= -> :: .* ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= ## "
    "{ } [ ] ( ) ; : , . ? ! ~ + - * / % & | ^ = < > #".split(),
    key=len,
    reverse=True,
)
STRING_PREFIX = re.compile(r'(u8|u|U|L)?R?"')
CONTROL_WORDS = {"if", "for", "while", "switch", "catch", "sizeof", "decltype", "alignof", "noexcept", "requires"}
COROUTINE_WORDS = {"co_await", "co_return", "co_yield"}
# Tokens after which '[' opens a lambda rather than a subscript.
LAMBDA_LEADS = {"(", ",", "=", "{", ";", ":", "?", "return", "co_return", "co_await", "&&", "||", "!", "}"}


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return f"{self.text}@{self.line}"


def tokenize(source):
    tokens = []
    i, line, n = 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            while i < n and source[i] != "\n":
                if source[i] == "\\" and i + 1 < n and source[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            while i < n and source[i] != "\n":
                i += 1
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        m = STRING_PREFIX.match(source, i)
        if m and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            start_line = line
            if "R" in m.group(0):
                open_paren = source.find("(", m.end())
                delimiter = source[m.end() : open_paren]
                end = source.find(")" + delimiter + '"', open_paren)
                end = n if end < 0 else end + len(delimiter) + 2
            else:
                end = m.end()
                while end < n and source[end] != '"':
                    end += 2 if source[end] == "\\" else 1
                end += 1
            line += source.count("\n", i, end)
            tokens.append(Token("string", source[i:end], start_line))
            i = end
            continue
        if c == "'":
            end = i + 1
            while end < n and source[end] != "'":
                end += 2 if source[end] == "\\" else 1
            tokens.append(Token("char", source[i : end + 1], line))
            i = end + 1
            continue
        if c.isalpha() or c == "_":
            end = i + 1
            while end < n and (source[end].isalnum() or source[end] == "_"):
                end += 1
            tokens.append(Token("name", source[i:end], line))
            i = end
            continue
        if c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit()):
            end = i + 1
            while end < n and (source[end].isalnum() or source[end] in "_.'"):
                end += 1
            tokens.append(Token("number", source[i:end], line))
            i = end
            continue
        for p in PUNCTUATORS:
            if source.startswith(p, i):
                tokens.append(Token("punct", p, line))
                i += len(p)
                break
        else:
            tokens.append(Token("punct", c, line))
            i += 1
    return tokens


class Unit:
    def __init__(self, tokens):
        self.t = tokens
        self.match = {}
        self.parent = [-1] * len(tokens)  # innermost open bracket holding each token
        stack = []
        pairs = {")": "(", "]": "[", "}": "{"}
        for i, tok in enumerate(tokens):
            self.parent[i] = stack[-1] if stack else -1
            if tok.text in ("(", "[", "{"):
                stack.append(i)
            elif tok.text in pairs:
                # Unbalanced input (a macro trick): drop to the nearest matching opener.
                while stack and tokens[stack[-1]].text != pairs[tok.text]:
                    stack.pop()
                if stack:
                    opener = stack.pop()
                    self.match[opener] = i
                    self.match[i] = opener
                    self.parent[i] = stack[-1] if stack else -1
        self.lambdas = {}  # body '{' -> capture '['
        self.bodies = set()  # every function or lambda body '{'
        self._find_bodies()

    def text(self, i):
        return self.t[i].text if 0 <= i < len(self.t) else ""

    def skip_angles(self, i):
        """i at '<': the index after its matching '>', or -1 when it is no template list."""
        depth = 0
        while i < len(self.t):
            s = self.t[i].text
            if s in ("(", "[", "{") and i in self.match:
                i = self.match[i]
            elif s == "<":
                depth += 1
            elif s == ">":
                depth -= 1
            elif s == ">>":
                depth -= 2
            elif s in (";", ")", "]", "}", "&&", "||"):
                return -1
            if depth <= 0:
                return i + 1
            i += 1
        return -1

    def lambda_body(self, i):
        """i at a lambda's '['; the index of its body's '{', or -1."""
        if i not in self.match or self.text(i + 1) == "[":
            return -1
        j = self.match[i] + 1
        if self.text(j) == "<":
            j = self.skip_angles(j)
            if j < 0:
                return -1
        if self.text(j) == "(":
            j = self.match.get(j, -2) + 1
        while self.t[j].kind == "name" and self.text(j) in ("mutable", "constexpr", "consteval", "noexcept", "static"):
            j += 1
            if self.text(j) == "(":
                j = self.match.get(j, -2) + 1
        if self.text(j) == "->":
            while j < len(self.t) and self.text(j) not in ("{", ";", ")"):
                if self.text(j) == "<":
                    nxt = self.skip_angles(j)
                    j = nxt if nxt > 0 else j + 1
                else:
                    j += 1
        return j if self.text(j) == "{" else -1

    def _find_bodies(self):
        for i, tok in enumerate(self.t):
            if tok.text == "[" and self.text(i - 1) in LAMBDA_LEADS:
                body = self.lambda_body(i)
                if body >= 0:
                    self.lambdas[body] = i
                    self.bodies.add(body)
            elif tok.text == "{" and self.is_function_body(i):
                self.bodies.add(i)

    def is_function_body(self, i):
        j = i - 1
        while self.text(j) in ("const", "override", "final", "noexcept", "mutable", "&", "&&"):
            j -= 1
        if self.text(j) == ">":
            # A trailing return type: walk back to its '->'.
            k = j
            while k > 0 and self.text(k) not in ("->", ";", "{", "}"):
                k -= 1
            if self.text(k) == "->":
                j = k - 1
        if self.text(j) != ")" or j not in self.match:
            return False
        before = self.match[j] - 1
        # A member initializer list ends in ')' too: the constructor body then.
        return self.text(before) not in CONTROL_WORDS

    def own_tokens(self, body):
        """The tokens of a body, without those of the functions and lambdas inside it."""
        i, end = body + 1, self.match.get(body, len(self.t))
        while i < end:
            if i in self.bodies:
                i = self.match.get(i, end) + 1
                continue
            if i in self.lambdas.values():
                # The lambda's captures and parameters belong to it, not to this body.
                i += 1
                continue
            yield i
            i += 1

    def is_coroutine(self, body):
        return any(self.text(i) in COROUTINE_WORDS for i in self.own_tokens(body))

    def suspends(self, body):
        # A QCoro task starts at once: a body without co_await or co_yield runs to its end then.
        return any(self.text(i) in ("co_await", "co_yield") for i in self.own_tokens(body))

    def bound_to_local(self, capture):
        """A closure declared as a local ('auto run = [...]', 'const Runner run = [...]') lives to
        the end of its scope, which awaits it."""
        if self.text(capture - 1) != "=" or self.t[capture - 2].kind != "name":
            return False
        before = self.t[capture - 3] if capture >= 3 else None
        return before is not None and (before.kind == "name" or before.text in (">", "&", "*")) and before.text not in (
            "return",
            "co_return",
        )

    def enclosing_body(self, i):
        p = self.parent[i]
        while p >= 0 and p not in self.bodies:
            p = self.parent[p]
        return p


def is_braced_list(u, i):
    """i at '{': a braced initializer inside an expression rather than a block or a body."""
    if i in u.bodies:
        return False
    prev = u.t[i - 1] if i > 0 else None
    if prev is None:
        return False
    if prev.kind == "name":
        return prev.text not in ("else", "do", "try", "namespace", "struct", "class", "enum", "union")
    return prev.text in ("(", ",", "=", "[", ">", "?", "return", "co_return", "co_await", "{")


def segment(u, i):
    """The stretch of the expression holding token i: bounded by its bracket, by ',' ';' at its
    own depth, and by any block or body."""
    start = i
    while start - 1 >= 0:
        k = start - 1
        s = u.text(k)
        if s in (")", "]") and k in u.match:
            start = u.match[k]
            continue
        if s == "}" and k in u.match and is_braced_list(u, u.match[k]):
            start = u.match[k]
            continue
        if s in (",", ";", "{", "(", "[", "}"):
            break
        start -= 1
    end = i
    while end + 1 < len(u.t):
        k = end + 1
        s = u.text(k)
        if s in ("(", "[") and k in u.match:
            end = u.match[k]
            continue
        if s == "{" and k in u.match and (k in u.bodies or is_braced_list(u, k)):
            end = u.match[k]
            continue
        if s in (",", ";", "{", "}", ")", "]"):
            break
        end += 1
    return start, end


def is_rvalue_declarator(u, i):
    prev, nxt, after = u.text(i - 1), u.t[i + 1] if i + 1 < len(u.t) else None, u.text(i + 2)
    if prev in ("auto", "const", ">", "(", ","):
        return True
    return nxt is not None and nxt.kind == "name" and after in ("=", ";", ":", "{", ")", ",")


def find_operands(u):
    for i, tok in enumerate(u.t):
        if tok.text not in ("?", "&&", "||"):
            continue
        if tok.text == "&&" and is_rvalue_declarator(u, i):
            continue
        start, end = segment(u, i)
        for k in range(start, end + 1):
            if u.text(k) == "co_await" and u.enclosing_body(k) == u.enclosing_body(i):
                yield k, "operand", f"co_await inside an expression with '{tok.text}': await into a named variable first"
                break


def operand_end(u, i):
    """i after a co_await: the index after the end of its operand (a unary postfix chain)."""
    j = i
    while j < len(u.t) and u.text(j) in ("!", "*", "&", "-", "+", "~", "co_await"):
        j += 1
    while j < len(u.t):
        s = u.text(j)
        if s in ("(", "[", "{") and j in u.match:
            j = u.match[j] + 1
        elif u.t[j].kind in ("name", "string", "number", "char") or s in ("::", ".", "->"):
            j += 1
        elif s == "<":
            nxt = u.skip_angles(j)
            if nxt > 0 and u.text(nxt) in ("(", "{", "::"):
                j = nxt
            else:
                break
        else:
            break
    return j


def find_temporaries(u):
    for i, tok in enumerate(u.t):
        if tok.text != "co_await":
            continue
        end = operand_end(u, i + 1)
        k = i + 1
        while k < end:
            t = u.t[k]
            if t.kind == "string":
                yield k, "temporary", "a string literal made inside a co_await expression: bind it to a named variable"
            elif t.text == "[" and u.text(k - 1) in LAMBDA_LEADS and u.lambda_body(k) >= 0:
                yield k, "temporary", "a lambda made inside a co_await expression: bind it to a named variable"
                k = u.match.get(u.lambda_body(k), k)
            elif t.text == "{" and k not in u.bodies and u.text(k - 1) not in ("[",):
                yield k, "temporary", "a braced list made inside a co_await expression: bind it to a named variable"
            elif t.text == "QPointer":
                yield k, "temporary", "a QPointer made inside a co_await expression: bind it to a named variable"
            k += 1


def find_member_calls(u):
    for body in u.bodies:
        if not u.is_coroutine(body):
            continue
        for i in u.own_tokens(body):
            if u.text(i) in ("->*", ".*"):
                yield i, "member-call", "a call through a member-function pointer in a coroutine: call it from a plain function"
            elif u.text(i) == "invoke" and u.text(i - 1) == "::" and u.text(i - 2) == "std":
                yield i, "member-call", "std::invoke in a coroutine may call through a member pointer: call it from a plain function"


def find_captures(u):
    for body, capture in u.lambdas.items():
        if u.match.get(capture) == capture + 1:
            continue
        if u.suspends(body) and not u.bound_to_local(capture):
            yield capture, "capture", "a lambda coroutine with captures: the closure can die while it is suspended; pass them as parameters"


CHECKS = (find_operands, find_temporaries, find_member_calls, find_captures)


def check_source(source):
    u = Unit(tokenize(source))
    found = {}
    for check in CHECKS:
        for i, kind, message in check(u):
            found.setdefault((u.t[i].line, kind), message)
    return sorted(found.items())


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for root, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not any(os.path.join(root, d).endswith(s) for s in SKIP_DIRS))
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(root, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check_tree(paths):
    count, failed = 0, False
    for path in source_files(paths):
        count += 1
        for (line, kind), message in check_source(read(path)):
            print(f"{path}:{line}: {kind}: {message}")
            failed = True
    if not failed:
        print(f"coroutine-traps: {count} files checked")
    return 1 if failed else 0


MARK = re.compile(r"trap:\s*([\w-]+)")


def self_test(directory):
    failed, files = False, 0
    for path in source_files([directory]):
        files += 1
        source = read(path)
        expected = {(n, m.group(1)) for n, text in enumerate(source.splitlines(), 1) for m in MARK.finditer(text)}
        found = {key for key, _ in check_source(source)}
        for line, kind in sorted(expected - found):
            print(f"{path}:{line}: not flagged, expected {kind}")
            failed = True
        for line, kind in sorted(found - expected):
            print(f"{path}:{line}: flagged {kind}, expected to pass")
            failed = True
    if files == 0:
        print(f"{directory}: no inputs")
        return 1
    if not failed:
        print(f"coroutine-traps self-test: {files} files as expected")
    return 1 if failed else 0


def main(argv):
    if argv[:1] == ["--self-test"] and len(argv) == 2:
        return self_test(argv[1])
    if argv[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if not argv:
        os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        argv = [d for d in SOURCE_DIRS if os.path.isdir(d)]
    return check_tree(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
