/*
 * Drives the layout script language end to end: text is compiled into a script object, a procedure
 * is run by name, and the error code, report text, return flag and result are compared with tables
 * of cases. RunMain serves the tables that need one fresh program per case; other tests keep one
 * program and check what carries over between runs and compilations. An empty procedure name
 * stands for the main procedure, the code outside the definitions. Run answers 1 when the
 * procedure ran to its end and 0 otherwise, so a result is worth reading only after a 1.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Lib3/LSources/CoreUI/CLayoutScriptSource.h"
#include "Lib3/LSources/CoreUI/LLayoutProgram.h"
#include "Lib3/LSources/CoreUI/LLayoutScript.h"

namespace {

// Input and source are local, so they die on return: the compiled script must not keep pointers
// into them or into the text.
void CompileText(LLayoutScript& script, const std::string& text) {
    LCStrCharIn input(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()));
    CLayoutScriptSource source(input);
    script.Compile(source);
}

// Compiles the text (with the layout built-ins) and runs its main procedure.
struct MainRun {
    int error;
    // 1 if the main procedure ran to its end, 0 after a compile error or a stopped run.
    int ran;
    int32_t value;
};

MainRun RunMain(const std::string& text) {
    LLayoutProgram program;
    CompileText(program, text);
    // The error code is taken before the run, so it tells of the compilation alone. -12345 is a
    // value that no case expects, so a run that stores no result can't pass by chance.
    MainRun r{program.ErrorCode(), 0, -12345};
    r.ran = program.Run(LString(), 0, nullptr, r.value);
    return r;
}

// Some results worth tracing: sqrt rounds to the nearest integer, so sqrt(10) * 10 + sqrt(13) is 3
// * 10 + 4 = 34. An or with a non-zero left side gives 1, otherwise the right side's value; an and
// gives 0 or the right side's value, and both skip a right side they don't need. A call is bound
// to the definition known at that point: g keeps the first f, so g() * 10 + f() is 2 * 10 + 5 =
// 25.
TEST(LayoutScript, ExamplePrograms) {
    // Indexing or naming a member of a plain variable reads the variable itself, while an
    // assignment through it answers the assigned value and leaves the variable alone: after x=3;
    // x[1]=7 the variable is still 3. Arguments outside the passed range read as 0.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"a=2; b=a*3+1; b", 7},
        {"7/2", 3},
        {"-7/2", -3},
        {"f#($0+$1); f(2,3)", 5},
        {"f#($#); f(2,3)", 2},
        {"f#($5); f(2,3)", 0},
        {"f#($(0-1)); f(2,3)", 0},
        {"i=0; @i<3 i=i+1", 0},
        {"i=0; @i<3 i=i+1; i", 3},
        {"x=4; x[5]", 4},
        {"a=6; a.b", 6},
        {"x=3; x[1]=7", 7},
        {"x=3; x[1]=7; x", 3},
        {"x=3; x[1]+=2; x[0]++; ++x.y; x", 3},
        {"/* block */ 1 + // line\n 2", 3},
        {"{ 1 + /* x * / */ 2 } // end", 3},
        {"max(4, 9, 2)", 9},
        {"min(5)", 5},
        {"abs(-7)", 7},
        {"arraylength(5)", 0},
        {"sqrt(10) * 10 + sqrt(13)", 34},
        {"1 ? 2 : 3", 2},
        {"0 ? 2 : 3", 3},
        {"0 ? 2", 0},
        {"0 ? 1 : 0 ? 2 : 3", 3},
        {"0 | 5", 5},
        {"3 | 0", 1},
        {"x=0; 0 & (x=9); x", 0},
        {"x=0; 1 | (x=9); x", 0},
        {"2 & 5", 5},
        {"0 & 5", 0},
        {"(3 < 4) + (4 <= 4) * 2 + (5 == 5) * 4 + (5 != 5) * 8 + (2 > 1) * 16 + (1 >= 2) * 32", 23},
        {"!0 + !7", 1},
        {"x=3; -x", -3},
        {"x=5; x++", 5},
        {"x=5; x++; x", 6},
        {"x=5; ++x", 6},
        {"x=5; --x; x--; x", 3},
        {"x=1; x+=4; x*=3; x-=1; x/=2; x", 7},
        {"x=2; y=x=x+5; x*10+y", 77},
        {"x=9; y=2; x-y*y+x/y", 9},
        {"1.5", 1},
        {".5", 0},
        {"1.5.5 + 2", 2},
        {"\"a b\" = 4; \"a\" \" b\"", 4},
        {"\"t\\tq\\\"\" = 3; \"t\tq\\\"\"", 3},
        {"f#(v=$0; v*2); f(4) + f(5)", 18},
        {"g=1; f#(g=g+1); f(); f(); g", 3},
        {"f#(1;); f()", 0},
        {"f#(); f()", 0},
        {"f#(1); g#(f()+1); f#(5); g() * 10 + f()", 25},
        {"f#(g#($0*3); g($0)+1); f(4)", 13},
        {"1 2 3", 3},
        {"()", 0},
        {"(1;2)", 2},
        {"(1;2;)", 0},
        {"", 0},
        {"x", 0},
    };
    for (const Case& c : cases) {
        MainRun r = RunMain(c.text);
        EXPECT_EQ(r.error, 0) << c.text;
        EXPECT_EQ(r.ran, 1) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// Sums and products keep their low 32 bits, so 65536 * 65536 is 0. Division by zero answers 0, and
// so does the lowest integer divided by -1, whose true quotient doesn't fit; both would be
// undefined in plain C++. The rules must hold for literals, for variables and for compound
// assignment alike, hence the repeated forms.
TEST(LayoutScript, ArithmeticWrapsAndNeverTraps) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2147483647 + 1", INT_MIN},
        {"x = 2147483647; x + 1", INT_MIN},
        {"x = 2147483647; x++; x", INT_MIN},
        {"65536 * 65536", 0},
        {"4294967297", 1},
        {"99999999999999999999", -1},
        {"-2147483648 / -1", 0},
        {"m = -2147483648; n = -1; m / n", 0},
        {"m = -2147483648; m /= -1; m", 0},
        {"5 / 0", 0},
        {"y = 0; 5 / y", 0},
        {"x = 5; x /= 0; x", 0},
        {"-(-2147483648)", INT_MIN},
        {"abs(-2147483648)", INT_MIN},
        {"sqrt(-4)", 0},
        {"sqrt(2147483647)", 46341},
    };
    // The error code isn't compared here, but a run flag of 1 already implies a successful
    // compilation, since Run answers 0 after a compile error.
    for (const Case& c : cases) {
        MainRun r = RunMain(c.text);
        EXPECT_EQ(r.ran, 1) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

TEST(LayoutScript, CompileErrorsAreReportedWithTheirPlace) {
    struct Case {
        // Null stands for the deeply nested text built below, which is too long to write in the
        // table.
        const char* text;
        int code;
        const char* report;  // null: only the message and line are checked
    } cases[] = {
        {nullptr, LLayoutScript::kMemory, nullptr},
        {"(1;)+2", LLayoutScript::kStack, "Error: Stack, Line 1, Char 6\n"},
        {"(1;2", LLayoutScript::kEOF, "Error: EOF, Line 1, Char 4\n"},
        {")", LLayoutScript::kPrim, "Error: Prim, Line 1, Char 1\n"},
        {"(1 2)", LLayoutScript::kClose, "Error: Close, Line 1, Char 5\n"},
        {"min(1,2 x)", LLayoutScript::kArgList, "Error: ArgList, Line 1, Char 10\n"},
        {"abs(1,2)", LLayoutScript::kNumArgs, "Error: NumArgs, Line 1, Char 8\n"},
        {"f(1); f#($0)", LLayoutScript::kNoMethod, "Error: NoMethod, Line 1, Char 5\n"},
        {"3=4", LLayoutScript::kNoLvalue, "Error: NoLvalue, Line 1, Char 3\n"},
        {"a.5", LLayoutScript::kMember, "Error: Member, Line 1, Char 3\n"},
        {"a=1;\nb=2;\n  3=4", LLayoutScript::kNoLvalue, "Error: NoLvalue, Line 3, Char 5\n"},
        {"a=1;\r\nb=2;\r\n  3=4", LLayoutScript::kNoLvalue, "Error: NoLvalue, Line 3, Char 5\n"},
        {"a=1;\rb=2;\r  3=4", LLayoutScript::kNoLvalue, "Error: NoLvalue, Line 3, Char 5\n"},
        {"x[1", LLayoutScript::kClose, "Error: Close, Line 1, Char 3\n"},
        {"min(1", LLayoutScript::kEOF, "Error: EOF, Line 1, Char 5\n"},
        {"1 ? (2;) : 3", LLayoutScript::kStack, nullptr},
        {"0 | (2;)", LLayoutScript::kStack, nullptr},
        {"@ 1 (2;)", LLayoutScript::kStack, nullptr},
        {"x++ ++", LLayoutScript::kNoLvalue, nullptr},
        {"(1 ? a : b) = 2", LLayoutScript::kNoLvalue, nullptr},
        {"f(1)[2]", LLayoutScript::kNoMethod, nullptr},
        {"5[2]", LLayoutScript::kNoLvalue, nullptr},
        {"x = ; y = 2", LLayoutScript::kPrim, nullptr},
    };
    // 2000 nested parentheses must end in a Memory error and not exhaust the C++ stack of a
    // recursive compiler.
    const std::string deep = std::string(2000, '(') + "1" + std::string(2000, ')');
    for (const Case& c : cases) {
        const std::string text = c.text ? c.text : deep;
        LLayoutProgram program;
        CompileText(program, text);
        EXPECT_EQ(program.ErrorCode(), c.code) << text.substr(0, 40);
        const std::string report = program.ErrorReport().CStr();
        if (c.report) {
            EXPECT_EQ(report, c.report) << text;
        } else {
            // Searching backwards from position 0 can match only there, so this is a test that the
            // report starts with the head.
            const std::string head = std::string("Error: ") + LLayoutScript::ErrorName(c.code) + ", Line ";
            EXPECT_EQ(report.rfind(head, 0), 0u) << report;
        }
        // Nothing runs after a compile error, and the result is left alone.
        int32_t result = 4321;
        EXPECT_EQ(program.Run(LString(), 0, nullptr, result), 0) << text.substr(0, 40);
        EXPECT_EQ(result, 4321);
    }
}

// The text holds three faults, and the later ones must not replace the code or the place of the
// first.
TEST(LayoutScript, OnlyTheFirstErrorIsReported) {
    LLayoutProgram program;
    CompileText(program, "abs(1,2);\n)\nq(");
    EXPECT_EQ(program.ErrorCode(), LLayoutScript::kNumArgs);
    // The place is that of the last character read. The same call without the semicolon gives Char
    // 8 in the table above; here the ninth character, the semicolon, has been read as well.
    EXPECT_STREQ(program.ErrorReport().CStr(), "Error: NumArgs, Line 1, Char 9\n");

    // A later compilation starts afresh.
    CompileText(program, "f#($0*2)");
    EXPECT_EQ(program.ErrorCode(), 0);
    EXPECT_STREQ(program.ErrorReport().CStr(), "");
    int32_t v = 0;
    const int32_t arg = 21;
    EXPECT_EQ(program.Run("f", 1, &arg, v), 1);
    EXPECT_EQ(v, 42);
}

// One compiled program is run several times by procedure name, with globals kept from one run to
// the next. A name that differs only in case isn't found: Run answers 0 and leaves the result
// untouched.
TEST(LayoutScript, RunFindsProceduresByExactName) {
    LLayoutProgram program;
    // In Sum, $# is the number of arguments passed and $i is the argument at index i, so the loop
    // adds up however many the caller gives.
    CompileText(program, "g = 5; Twice#($0 * 2 + g); Sum#(s = 0; i = 0; @ i < $# (s += $i; i++); s)");
    ASSERT_EQ(program.ErrorCode(), 0);
    int32_t v = -1;
    EXPECT_EQ(program.Run("twice", 0, nullptr, v), 0);
    EXPECT_EQ(v, -1);
    // Globals are zero until the main procedure runs.
    const int32_t args[] = {3, 4, 5};
    EXPECT_EQ(program.Run("Twice", 1, args, v), 1);
    // 3 * 2 + 0, because g = 5 belongs to the main procedure, which hasn't run yet.
    EXPECT_EQ(v, 6);
    EXPECT_EQ(program.Run("", 0, nullptr, v), 1);
    EXPECT_EQ(program.Run("Twice", 1, args, v), 1);
    // 3 * 2 + 5: the main procedure has now set g, and the value outlasts that run.
    EXPECT_EQ(v, 11);
    EXPECT_EQ(program.Run("Sum", 3, args, v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(program.Run("Sum", 0, nullptr, v), 1);
    EXPECT_EQ(v, 0);
}

// Two limits are tried: one on call depth, which cuts off a single call but lets the run finish,
// and one on total work, which ends the run with 0.
TEST(LayoutScript, RunawayProgramsEnd) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        std::string text;
        int ran;
        int32_t value;
    };
    // A body calls the previous definition of its own name, so deep or costly calls come from
    // chains of redefinitions.
    auto chain = [](const char* body, int count) {
        // The first definition answers 0 and ends the chain; each later one calls the one before
        // it. With a count of 2 and the body f() + 1, the final f() gives 0 + 1 + 1 = 2.
        std::string text = "f#(0);";
        for (int i = 0; i < count; ++i) text += std::string("f#(") + body + ");";
        return text + "f()";
    };
    const Case cases[] = {
        // Calls past the depth limit answer 0.
        {chain("f() + 1", int(LLayoutScript::kMaxCallDepth) + 100), 1,
         int32_t(LLayoutScript::kMaxCallDepth) - 1},
        // Work past the limit stops the run.
        {chain("f() + f() + 1", 40), 0, 0},
        {"@ 1 0", 0, 0},
        {"i = 0; @ 1 i++", 0, 0},
    };
    // The depth case has 100 more links than the limit, so the innermost f is never reached: each
    // body that ran added 1 to the 0 of the refused call. The doubled call is only 40 deep, but
    // every link calls the one below it twice, which makes about 2 to the power 40 calls.
    for (const Case& c : cases) {
        LLayoutProgram program;
        CompileText(program, c.text);
        ASSERT_EQ(program.ErrorCode(), 0) << c.text;
        const auto start = Clock::now();
        int32_t v = 0;
        EXPECT_EQ(program.Run(LString(), 0, nullptr, v), c.ran) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << c.text;
        // The machine is usable again afterwards.
        program.SetStepLimit(100);
        CompileText(program, "1 + 2");
        EXPECT_EQ(program.Run(LString(), 0, nullptr, v), 1);
        EXPECT_EQ(v, 3);
    }
}

// A body is compiled before its own name is bound to it, so recursion isn't possible and a
// redefinition can wrap the older one. In the third case f(5) gives 5 * 2 = 10, then 10 + 1 = 11,
// then 11 + 10 = 21.
TEST(LayoutScript, BodyNamesTheEarlierProcedureOfItsName) {
    struct Case {
        const char* text;
        int code;
        int32_t value;
    } cases[] = {
        // Not yet defined inside its own body.
        {"f#(f(1))", LLayoutScript::kNoMethod, 0},
        {"f#($0 * 2); f#(f($0) + 1); f(5)", 0, 11},
        {"f#($0 * 2); f#(f($0) + 1); f#(f($0) + 10); f(5)", 0, 21},
        // A procedure named like a built-in calls the built-in inside, and replaces it after.
        {"min#(min($0, $1) - 1); min(3, 4)", 0, 2},
        {"abs#(abs($0) * 10); abs(0 - 3)", 0, 30},
        // Procedures defined inside a body are callable from later code of that body and after.
        {"f#(g#($0 + 1); g($0) * 2); f(3) + g(1)", 0, 10},
    };
    for (const Case& c : cases) {
        LLayoutProgram program;
        CompileText(program, c.text);
        EXPECT_EQ(program.ErrorCode(), c.code) << c.text;
        // A case that must fail to compile has no result to compare.
        if (c.code) continue;
        int32_t v = -1;
        EXPECT_EQ(program.Run(LString(), 0, nullptr, v), 1) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Shows the two places where a subclass joins in: adding built-ins, and being told that a
// compilation is over.
TEST(LayoutScript, SubclassBuiltinsAndHooks) {
    struct Script : LLayoutScript {
        int done = 0;
        void InstallBuiltins() override {
            // The base version is called first, so sum3 is added to the standard built-ins and
            // doesn't take their place.
            LLayoutScript::InstallBuiltins();
            DefineBuiltin(
                "sum3",
                [](LLayoutScript& m, const SLayoutInstr* ip) -> const SLayoutInstr* {
                    // A built-in gets the running machine and its own instruction. The arguments
                    // lie on the machine's stack, and the handler must put its one result in their
                    // place, or the rest of the expression would work on the wrong values.
                    const int32_t* a = m.StackTop(3);
                    m.ReplaceTop(uint32_t(ip->index), a[0] + a[1] + a[2]);
                    // The returned pointer is where the run goes on; ip + 1 is the instruction
                    // after this one.
                    return ip + 1;
                },
                3, 3);
        }
        void CompileDone() override { ++done; }
    } script;
    CompileText(script, "sum3(1, 2, 3) * 2");
    // Exactly one call for one compilation.
    EXPECT_EQ(script.done, 1);
    int32_t v = 0;
    EXPECT_EQ(script.Run(LString(), 0, nullptr, v), 1);
    EXPECT_EQ(v, 12);
    // The layout built-ins belong to the layout program only.
    CompileText(script, "pp(0, 0, 0, 1, 1)");
    EXPECT_EQ(script.ErrorCode(), LLayoutScript::kNoMethod);
}

}  // namespace
