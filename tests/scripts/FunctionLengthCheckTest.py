#!/usr/bin/env python3
"""The function length check finds each function's extent: braces in
strings, characters and comments do not count, lambdas and local classes
belong to the function around them, functions inside classes and namespaces
count each on their own, and a function over the limit fails the check."""
import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-function-length.py")
# The script's functions, loaded without running its main part.
check = types.SimpleNamespace(**runpy.run_path(SCRIPT))


def body(lines):
    return "\n".join(f"    x += {i};" for i in range(lines))


class Extents(unittest.TestCase):
    CASES = [
        ("free function", "int f() {\n    return 1;\n}\n", [("f", 1, 3)]),
        ("signature over two lines",
         "int f(int a,\n      int b) {\n    return a;\n}\n", [("f", 1, 4)]),
        ("braces in strings, characters and comments",
         'void f() {\n    const char* s = "}}{";\n    char c = \'}\';\n    // }\n    /* { */\n}\nvoid g() {}\n',
         [("f", 1, 6), ("g", 7, 7)]),
        ("raw string", 'void f() {\n    auto s = R"x(})x";\n}\n', [("f", 1, 3)]),
        ("lambda and local class belong to the function",
         "void f() {\n    auto l = [&] {\n        return 1;\n    };\n    struct cL {\n        int g() { return 2; }\n    };\n}\n",
         [("f", 1, 8)]),
        ("namespaces and class bodies are entered",
         "namespace a {\nnamespace {\nclass cX : public cY {\npublic:\n    int g() const {\n        return 1;\n    }\n};\n}\n}\n",
         [("g", 5, 7)]),
        ("member function defined outside its class",
         "cFileResult cBatchRun::Process(const cBatchFile& File) const {\n    return {};\n}\n",
         [("cBatchRun::Process", 1, 3)]),
        ("data is no function",
         "constexpr int k[] = {1, 2};\nenum class e { A, B };\nstruct cS {\n    int A = 0;\n};\n", []),
        ("preprocessor lines", "#define X {\nvoid f() {\n}\n", [("f", 2, 3)]),
        ("digit separators", "int f() {\n    return 1'000;\n}\nint g() { return 0; }\n", [("f", 1, 3), ("g", 4, 4)]),
    ]

    def test_cases(self):
        for name, source, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(check.functions(source), expected)


class Limit(unittest.TestCase):
    def run_on(self, source):
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
            f.write(source)
        try:
            return subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True)
        finally:
            os.unlink(f.name)

    def test_at_the_limit_passes_and_one_more_line_fails(self):
        # Signature line, body, closing brace.
        at_limit = "void f() {\n" + body(check.LIMIT - 2) + "\n}\n"
        self.assertEqual(self.run_on(at_limit).returncode, 0)
        over = "void f() {\n" + body(check.LIMIT - 1) + "\n}\n"
        done = self.run_on(over)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"f is {check.LIMIT + 1} lines", done.stdout)

    def test_a_long_lambda_counts_toward_its_function(self):
        source = "void f() {\n    auto l = [&] {\n" + body(check.LIMIT) + "\n    };\n}\n"
        self.assertEqual(self.run_on(source).returncode, 1)


if __name__ == "__main__":
    unittest.main()
