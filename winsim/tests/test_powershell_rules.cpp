/*
 * Checks the PowerShell rules that winsim relies on: reading literals, host arguments and Base64
 * commands, splitting command lines, matching name patterns and command templates, parsing
 * statements and printing error records. Where cases form a table, a _data slot fills the rows and
 * its partner runs once per row. Some tests chain the pieces: a script is parsed, a command's
 * tokens are resolved and joined, and the result is split again as a started program would see it.
 * The tests work on text alone and share no state, so their order does not matter.
 */
#include "powershell/command_line.h"
#include "powershell/context.h"
#include "powershell/encoded_command.h"
#include "powershell/error_record.h"
#include "powershell/host_arguments.h"
#include "powershell/literals.h"
#include "powershell/parser.h"
#include "powershell/start_process.h"
#include "powershell/wildcard.h"

#include <QTest>

using namespace winsim::ps;

// Qt Test pairs slots by name: hostArguments_data feeds hostArguments, so renaming one means
// renaming the other. QFETCH must also ask for the same type that addColumn declared, or the row
// fails at run time.
class TestPowerShellRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void singleQuotedLiterals_data();
    void singleQuotedLiterals();
    void hostArguments_data();
    void hostArguments();
    void encodedCommandRoundTripsAnyText_data();
    void encodedCommandRoundTripsAnyText();
    void encodedCommandRefusesNonBase64();
    void windowsCommandLineSplitting_data();
    void windowsCommandLineSplitting();
    void startProcessJoinsArgumentsWithoutQuoting_data();
    void startProcessJoinsArgumentsWithoutQuoting();
    void wildcards_data();
    void wildcards();
    void scriptStatements();
    void templates_data();
    void templates();
    void errorRecordLayout();
};

void TestPowerShellRules::singleQuotedLiterals_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("value"); // the literal at position 0
    QTest::addColumn<QString>("rest");  // what follows it
    QTest::newRow("plain") << "'abc' x"
                           << "abc"
                           << " x";
    QTest::newRow("doubled quote") << "'it''s'"
                                   << "it's"
                                   << "";
    // The typographic apostrophe closes the literal although a plain one opened it, so the value
    // is Bob and the text from the s on is left over. A caller that quotes names must therefore
    // double these characters too.
    QTest::newRow("right single quote ends the literal") << "'Bob\u2019s tool'"
                                                         << "Bob"
                                                         << "s tool'";
    QTest::newRow("left single quote ends the literal") << "'a\u2018b'"
                                                        << "a"
                                                        << "b'";
    QTest::newRow("low-9 quote ends the literal") << "'a\u201Ab'"
                                                  << "a"
                                                  << "b'";
    QTest::newRow("reversed-9 quote ends the literal") << "'a\u201Bb'"
                                                       << "a"
                                                       << "b'";
    // The opening quote may be typographic as well, and it may differ from the closing one.
    QTest::newRow("typographic quote opens one") << "\u2018abc\u2019"
                                                 << "abc"
                                                 << "";
    // Two quotes in a row make one character even when they differ, and the second is the one
    // kept: U+2019 followed by a plain apostrophe yields the plain apostrophe.
    QTest::newRow("pair of mixed quotes stands for the second") << "'a\u2019'b'"
                                                                << "a'b"
                                                                << "";
    // With the order reversed the typographic quote comes second, so it is the one that stays in
    // the value.
    QTest::newRow("pair the other way round") << "'a'\u2019b'"
                                              << "a\u2019b"
                                              << "";
    QTest::newRow("doubled typographic quote") << "'a\u2019\u2019b'"
                                               << "a\u2019b"
                                               << "";
    QTest::newRow("double quotes are literal inside") << "'say \"hi\"'"
                                                      << "say \"hi\""
                                                      << "";
    // Two quotes at the very start are an opening and a closing quote, not a doubled one, so the
    // value is empty and nothing remains.
    QTest::newRow("empty") << "''"
                           << ""
                           << "";
}

void TestPowerShellRules::singleQuotedLiterals()
{
    QFETCH(QString, script);
    QFETCH(QString, value);
    QFETCH(QString, rest);
    const auto lit = readSingleQuoted(script, 0);
    QVERIFY(lit);
    QCOMPARE(lit->value, value);
    // The end index points just past the closing quote. For 'abc' x the literal takes positions 0
    // to 4, end is 5, and the rest starts with the blank.
    QCOMPARE(script.mid(lit->end), rest);
    // These two checks do not use the row. A literal that runs out of text gives no result, which
    // callers must test for before reading value or end.
    QVERIFY(!readSingleQuoted(QStringLiteral("'never closed"), 0));
    // The two quotes at the end count as one doubled quote inside the value, so the literal is
    // still open when the text stops.
    QVERIFY(!readSingleQuoted(QStringLiteral("'ends in a pair''"), 0));
}

void TestPowerShellRules::hostArguments_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("script"); // or the file
    QTest::addColumn<QStringList>("fileArguments");
    QTest::addColumn<QString>("error");
    // The enum travels through the table as an int, a type QTest can store and print without
    // registering anything.
    const int command = int(HostInvocation::Mode::Command);
    const int file = int(HostInvocation::Mode::File);
    // The three items after -Command are joined with one blank between them. The quotes around the
    // path are part of the third item and reach the script unchanged.
    QTest::newRow("-Command joins the rest with blanks")
        << QStringList{"-NoProfile", "-NonInteractive", "-Command", "Get-Item", "-LiteralPath", "'HKCU:\\x'"} << command
        << "Get-Item -LiteralPath 'HKCU:\\x'" << QStringList{} << "";
    // Parameters may start with a slash and be shortened. The value after -ep has to be consumed
    // with it, or Bypass would be taken for the start of the command.
    QTest::newRow("abbreviations and slash form")
        << QStringList{"/nop", "-noni", "-ep", "Bypass", "-c", "exit 3"} << command << "exit 3" << QStringList{} << "";
    // Two of these items contain a blank of their own. Joining hides where one item ended, so the
    // script reads as if it had been typed on one line.
    QTest::newRow("a bare word starts the command")
        << QStringList{"Start-Process", "-WindowStyle hidden", "-verb RunAs", "-Wait"} << command
        << "Start-Process -WindowStyle hidden -verb RunAs -Wait" << QStringList{} << "";
    // The unknown parameter is not dropped: it becomes the first word of the script, while the
    // known -NoProfile before it is still consumed.
    QTest::newRow("an unknown parameter starts the command too")
        << QStringList{"-NoProfile", "-Bogus", "x"} << command << "-Bogus x" << QStringList{} << "";
    // The item after -File is the path, taken whole with its blank. What follows belongs to the
    // script, so -Command here is an ordinary argument and does not switch the mode.
    QTest::newRow("-File takes the path and the script's arguments")
        << QStringList{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\a b\\collect.ps1", "-Command", "x"}
        << file << "C:\\a b\\collect.ps1" << QStringList{"-Command", "x"} << "";
    // In the error rows the mode 0 and the empty script only fill the columns, because the test
    // returns before it compares them.
    QTest::newRow("-Command without a script")
        << QStringList{"-NoProfile", "-Command"} << 0 << "" << QStringList{}
        << "Cannot process the command because of a missing parameter. A command must follow -Command.";
    QTest::newRow("-ExecutionPolicy without a policy")
        << QStringList{"-ExecutionPolicy"} << 0 << "" << QStringList{}
        << "Cannot process the execution policy because of a missing policy. A policy must follow -ExecutionPolicy.";
}

void TestPowerShellRules::hostArguments()
{
    QFETCH(QStringList, argv);
    QFETCH(int, mode);
    QFETCH(QString, script);
    QFETCH(QStringList, fileArguments);
    QFETCH(QString, error);
    const HostInvocation inv = parseHostArguments(argv);
    // The error is compared first and for good rows too, so an unexpected message shows up as such
    // and not as a wrong mode or script.
    QCOMPARE(inv.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(int(inv.mode), mode);
    // The script column holds the path in File mode and the command text otherwise, so the field
    // to compare depends on the mode just checked.
    QCOMPARE(inv.mode == HostInvocation::Mode::File ? inv.file : inv.script, script);
    QCOMPARE(inv.fileArguments, fileArguments);
}

void TestPowerShellRules::encodedCommandRoundTripsAnyText_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("ascii") << QStringLiteral("Get-Service -Name 'a*' | Out-Null");
    QTest::newRow("empty") << QString();
    QTest::newRow("latin and typographic quotes") << QStringLiteral("Write-Output 'Caf\u00e9 \u2019x\u2019 \u00fc'");
    // Both characters lie above U+FFFF and take two UTF-16 code units, so this script has 7 units:
    // two quotes, one blank and two pairs.
    QTest::newRow("outside the basic plane") << QStringLiteral("'\U0001F600 \U00010348'");
    // Half a surrogate pair is not valid text. A detour through UTF-8 would replace it, so this
    // row passes only if the code units themselves are encoded.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QStringLiteral(" tail");
    QTest::newRow("lone low surrogate") << QStringLiteral("head ") + QChar(0xDFFF);
    // A NUL must not end the text: all five units, a, NUL, CR, LF and b, have to come back.
    QTest::newRow("nul and line ends") << QStringLiteral("a") + QChar(0) + QStringLiteral("\r\nb");
}

void TestPowerShellRules::encodedCommandRoundTripsAnyText()
{
    QFETCH(QString, script);
    const QByteArray encoded = encodeCommand(script);
    // The encoded text goes through the argument parser instead of a decoder of its own, so the
    // test covers the parameter, the decoding and the chosen mode together. Base64 is plain ASCII,
    // which makes fromLatin1 lossless.
    const HostInvocation inv = parseHostArguments(
        {QStringLiteral("-NoProfile"), QStringLiteral("-EncodedCommand"), QString::fromLatin1(encoded)});
    QVERIFY(inv.error.isEmpty());
    QCOMPARE(int(inv.mode), int(HostInvocation::Mode::EncodedCommand));
    QCOMPARE(inv.script, script);
    QCOMPARE(inv.script.size(), script.size()); // code unit for code unit
}

void TestPowerShellRules::encodedCommandRefusesNonBase64()
{
    // The blank and the exclamation mark are outside the Base64 alphabet. Decoding has to report
    // them, since skipping them would run a script that nobody wrote.
    const HostInvocation inv = parseHostArguments({QStringLiteral("-ec"), QStringLiteral("not base64!")});
    QVERIFY(inv.error.contains(QLatin1String("not properly encoded")));
    // The UTF-16 LE bytes of "ab", checked by hand: "YQBiAA==".
    QCOMPARE(encodeCommand(QStringLiteral("ab")), QByteArray("YQBiAA=="));
}

void TestPowerShellRules::windowsCommandLineSplitting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("blanks and tabs separate") << "a  b\tc" << QStringList{"a", "b", "c"};
    QTest::newRow("quotes group") << "/tn \"\\Vendor\\My Task\" /f" << QStringList{"/tn", "\\Vendor\\My Task", "/f"};
    // A quote in the middle switches grouping on and off without ending the argument, so the blank
    // is kept and the quotes vanish.
    QTest::newRow("quotes inside an argument") << "a\"b c\"d" << QStringList{"ab cd"};
    QTest::newRow("escaped quote") << "\"say \\\"hi\\\"\"" << QStringList{"say \"hi\""};
    // Backslashes are special only directly before a double quote, so the doubled one in this path
    // stays doubled.
    QTest::newRow("backslashes before no quote are literal") << "C:\\a\\\\b" << QStringList{"C:\\a\\\\b"};
    // The line holds two backslashes before the quote. They become one, and the quote keeps its
    // role and closes the argument, so next is separate.
    QTest::newRow("2n backslashes then a quote") << "\"C:\\dir\\\\\" next" << QStringList{"C:\\dir\\", "next"};
    // The line holds three backslashes before the quote: the first two become one and the third
    // makes the quote a literal character.
    QTest::newRow("2n+1 backslashes then a quote") << "a\\\\\\\"b" << QStringList{"a\\\"b"};
    QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("empty quoted argument") << "a \"\" b" << QStringList{"a", "", "b"};
    // Only PowerShell knows single quotes. A started program splits at the blank and keeps the
    // apostrophes in its arguments.
    QTest::newRow("single quotes mean nothing") << "'a b'" << QStringList{"'a", "b'"};
    QTest::newRow("nothing") << "   " << QStringList{};
}

void TestPowerShellRules::windowsCommandLineSplitting()
{
    QFETCH(QString, line);
    QFETCH(QStringList, args);
    QCOMPARE(splitCommandLine(line), args);
}

void TestPowerShellRules::startProcessJoinsArgumentsWithoutQuoting_data()
{
    QTest::addColumn<QString>("argumentList"); // as written after -ArgumentList
    QTest::addColumn<QStringList>("programSees");
    // The items are joined with blanks into delete My Service, so the program gets three arguments
    // where the array had two.
    QTest::newRow("array items with blanks fall apart")
        << "@('delete','My Service')" << QStringList{"delete", "My", "Service"};
    // The double quotes are inside the literal and reach the program's own splitting, which is
    // what holds the task name together.
    QTest::newRow("a single string passes verbatim") << "'/change /TN \"\\Vendor\\My Task\" /enable'"
                                                     << QStringList{"/change", "/TN", "\\Vendor\\My Task", "/enable"};
    QTest::newRow("comma list like an array")
        << "'-NoProfile','-Command','exit 2'" << QStringList{"-NoProfile", "-Command", "exit", "2"};
    // Two layers meet here: PowerShell turns the doubled quotes into 'a b' with single quotes,
    // then the program splits at the blank inside them.
    QTest::newRow("doubled quotes of the literal are undone first")
        << "@('-Command','Stop-Service -Name ''a b''')" << QStringList{"-Command", "Stop-Service", "-Name", "'a", "b'"};
}

void TestPowerShellRules::startProcessJoinsArgumentsWithoutQuoting()
{
    QFETCH(QString, argumentList);
    QFETCH(QStringList, programSees);
    const ScriptAst ast = parseScript(QStringLiteral("Start-Process -FilePath sc.exe -ArgumentList ") + argumentList);
    QVERIFY(!ast.error);
    const CommandAst &cmd = ast.statements.first().commands.first();
    // The value after -ArgumentList, a comma list included.
    const QList<Token> value = cmd.elements.mid(3);
    QCOMPARE(splitCommandLine(joinArgumentList(resolveTokens(value, {}))), programSees);
}

void TestPowerShellRules::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    // The pattern is lower case and the name is not: matching ignores case.
    QTest::newRow("star") << "a*"
                          << "Audiosrv" << true;
    QTest::newRow("star needs the prefix") << "a*"
                                           << "BITS" << false;
    // The pattern has six characters and the name seven, so the match fails; a pattern has to
    // cover the whole text.
    QTest::newRow("question mark is one character") << "W?Time"
                                                    << "W32Time" << false;
    QTest::newRow("two question marks") << "W??Time"
                                        << "W32Time" << true;
    QTest::newRow("set") << "[bc]ITS"
                         << "BITS" << true;
    QTest::newRow("range") << "Vendor[0-9]"
                           << "vendor7" << true;
    QTest::newRow("range misses") << "Vendor[0-9]"
                                  << "VendorX" << false;
    // Read as a pattern, [1] is a set that stands for the one character 1, so it fits App1 but not
    // the name it was copied from.
    QTest::newRow("brackets in a name need escaping") << "App[1]"
                                                      << "App[1]" << false;
    QTest::newRow("backtick escapes") << "App`[1`]"
                                      << "App[1]" << true;
    QTest::newRow("escaped star is literal") << "a`*"
                                             << "a*" << true;
    // Together with the row before, this shows that the backtick turns the star into an ordinary
    // character and is not itself part of the text to match.
    QTest::newRow("escaped star does not glob") << "a`*"
                                                << "ab" << false;
    QTest::newRow("unclosed set matches nothing") << "a[b"
                                                  << "a[b" << false;
    QTest::newRow("star in the middle") << "*Update*"
                                        << "GoogleUpdaterService" << true;
}

void TestPowerShellRules::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(WildcardPattern(pattern).matches(text), matches);
}

void TestPowerShellRules::scriptStatements()
{
    // The backtick at the end of the third line joins it with the fourth. The comment after exit
    // and the nested block are there to be skipped or nested correctly.
    const QString script =
        QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                       "try {\n"
                       "  $process = Start-Process -WindowStyle Hidden -Wait -PassThru -Verb RunAs `\n"
                       "    -FilePath 'C:\\Windows\\system32\\schtasks.exe' -ArgumentList '/delete /tn \"\\A B\" /f'\n"
                       "  exit $process.ExitCode # the code of schtasks\n"
                       "} catch {\n"
                       "  [Console]::Error.WriteLine($_)\n"
                       "  exit 1\n"
                       "}\n");
    const ScriptAst ast = parseScript(script);
    QVERIFY(!ast.error);
    // The catch block belongs to the try statement, so the script has two statements, not three.
    QCOMPARE(ast.statements.size(), 2);
    QCOMPARE(ast.statements.at(0).kind, StatementAst::Kind::Assignment);
    QCOMPARE(ast.statements.at(1).keyword, QStringLiteral("try"));
    // The first value token of try is its block, whose children are tokens of the same source.
    // That is why the full script is passed along with them.
    const QList<StatementAst> inner = statementsOf(script, ast.statements.at(1).value.first().children);
    QCOMPARE(inner.size(), 2);
    QCOMPARE(inner.at(0).kind, StatementAst::Kind::Assignment);
    // The line continuation keeps the command in one statement.
    const QList<Token> &value = inner.at(0).value;
    QCOMPARE(value.first().value, QStringLiteral("Start-Process"));
    // The last token stands on the second physical line of the command, so finding it here proves
    // that the continuation did not cut the statement. Its double quotes survive as part of the
    // value.
    QCOMPARE(value.last().value, QStringLiteral("/delete /tn \"\\A B\" /f"));
    QCOMPARE(inner.at(1).keyword, QStringLiteral("exit"));

    const ScriptAst unclosed = parseScript(QStringLiteral("Get-Item -LiteralPath 'HKCU:\\x"));
    // A script that ends too early gives an error in the result, so callers have to look at it
    // before they use the statements.
    QVERIFY(unclosed.error);
    QCOMPARE(unclosed.error->errorId, QStringLiteral("TerminatorExpectedAtEndOfString"));
    QVERIFY(parseScript(QStringLiteral("if ($a) { b")).error);
}

void TestPowerShellRules::templates_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("captured"); // capture "name" when it matches
    // In a template, '{name}' stands for a single-quoted literal and gives its decoded value,
    // while a placeholder in angle brackets stands for a bare word.
    const QString stop = QStringLiteral("Stop-Service -Name '{name}' -Force -ErrorAction Stop");
    QTest::newRow("exact") << stop << "Stop-Service -Name 'Spooler' -Force -ErrorAction Stop" << true << "Spooler";
    QTest::newRow("blanks and case do not count")
        << stop << "stop-service   -name 'Spooler'  -FORCE -erroraction stop" << true << "Spooler";
    // The opening typographic quote closes the literal after Bob's and a blank. The text that
    // follows then has no counterpart in the template.
    QTest::newRow("a typographic quote in the value ends it early")
        << stop << "Stop-Service -Name 'Bob''s ‘svc’' -Force -ErrorAction Stop" << false << "";
    QTest::newRow("doubled quote decoded")
        << stop << "Stop-Service -Name 'Bob''s' -Force -ErrorAction Stop" << true << "Bob's";
    // Leaving out -Force is enough to fail. A template describes the whole command, not a part
    // that must occur in it.
    QTest::newRow("a drifted template fails")
        << stop << "Stop-Service -Name 'Spooler' -ErrorAction Stop" << false << "";
    QTest::newRow("an unquoted name is another shape")
        << stop << "Stop-Service -Name Spooler -Force -ErrorAction Stop" << false << "";
    // PowerShell expands a double-quoted string: a slip from single to double quotes in the
    // program's commands must not pass as the same shape.
    QTest::newRow("a double-quoted value with a subexpression is another shape")
        << stop << "Stop-Service -Name \"$(Remove-Item C:\\x)\" -Force -ErrorAction Stop" << false << "";
    QTest::newRow("a double-quoted plain value is another shape")
        << stop << "Stop-Service -Name \"Spooler\" -Force -ErrorAction Stop" << false << "";
    // The template has two placeholders, and the test reads the one called name, so the expected
    // capture is the bare word and not x.
    QTest::newRow("bare word placeholder") << "Set-Service -Name '{n}' -StartupType <name>"
                                           << "Set-Service -Name 'x' -StartupType Automatic" << true << "Automatic";
    QTest::newRow("inside arrays") << "Start-Process -FilePath sc.exe -ArgumentList @('delete','{name}')"
                                   << "Start-Process -FilePath sc.exe -ArgumentList @('delete', 'My Svc')" << true
                                   << "My Svc";
    // Blanks around the semicolon, the pipe and the equals sign may differ between template and
    // script, because they separate tokens and are not part of them.
    QTest::newRow("statement separators") << "$p='{name}'; New-Item -Path $p -Force | Out-Null"
                                          << "$p='HKCU:\\x';New-Item -Path $p -Force|Out-Null" << true << "HKCU:\\x";
}

void TestPowerShellRules::templates()
{
    QFETCH(QString, templ);
    QFETCH(QString, script);
    QFETCH(bool, matches);
    QFETCH(QString, captured);
    const auto c = matchTemplate(templ, script);
    QCOMPARE(c.has_value(), matches);
    // A failed match has no captures to read, so the captured column is left empty in those rows
    // and is not compared.
    if (matches)
        QCOMPARE(c->value(QStringLiteral("name")), captured);
}

void TestPowerShellRules::errorRecordLayout()
{
    const ScriptAst ast = parseScript(QStringLiteral("$x = 1; Get-Item -LiteralPath 'HKCU:\\Nope'"));
    // The command is the second statement on purpose, so that its position in the line differs
    // from the start of the script.
    const CommandAst &cmd = ast.statements.at(1).commands.first();
    const ErrorRecord r = commandError(cmd, QStringLiteral("Cannot find path 'HKCU:\\Nope' because it does not exist."),
                                       QStringLiteral("ObjectNotFound"), QStringLiteral("HKCU:\\Nope"),
                                       QStringLiteral("ItemNotFoundException"), QStringLiteral("PathNotFound"));
    const QStringList lines = formatErrorRecord(r, &ast).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("Get-Item : Cannot find path 'HKCU:\\Nope' because it does not exist."));
    // The assignment, its semicolon and the blank take 8 characters, so the command starts at
    // column 9.
    QCOMPARE(lines.at(1), QStringLiteral("At line:1 char:9"));
    QCOMPARE(lines.at(2), QStringLiteral("+ $x = 1; Get-Item -LiteralPath 'HKCU:\\Nope'"));
    // The marker line repeats the plus sign and blank of the source line, then 8 blanks up to the
    // command. The 34 tildes are its length: 8 for Get-Item, 12 for -LiteralPath, 12 for the
    // quoted path and 2 blanks.
    QCOMPARE(lines.at(3), QStringLiteral("+         ") + QString(34, QLatin1Char('~')));
    QCOMPARE(lines.at(4),
             QStringLiteral("    + CategoryInfo          : ObjectNotFound: (HKCU:\\Nope:String) [Get-Item], "
                            "ItemNotFoundException"));
    // The second half of the id is the class behind the command and not the name that was typed.
    QCOMPARE(lines.at(5),
             QStringLiteral("    + FullyQualifiedErrorId : PathNotFound,Microsoft.PowerShell.Commands.GetItemCommand"));
}

QTEST_GUILESS_MAIN(TestPowerShellRules)
#include "test_powershell_rules.moc"
