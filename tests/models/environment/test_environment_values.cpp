#include <QtTest>

#include "models/environmentvariables/environment_variable_entity.h"

// Environment variables from the listing's CSV, and the helpers for values that hold paths.
class TestEnvironmentValues : public QObject {
    Q_OBJECT

    static EnvironmentVariableEntity withValue(const QString &value) { return {"User", "X", value}; }

private Q_SLOTS:
    void readsRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("scopeNameValue");
        QTest::newRow("quoted path list")
            << R"("User","Path","C:\a;C:\b")" << QStringList{"User", "Path", "C:\\a;C:\\b"};
        QTest::newRow("value with comma and quotes")
            << R"("Machine","EDITOR","code --wait ""a,b""")" << QStringList{"Machine", "EDITOR", "code --wait \"a,b\""};
        QTest::newRow("empty value") << R"("User","EMPTY","")" << QStringList{"User", "EMPTY", ""};
        QTest::newRow("value with a line break")
            << "\"User\",\"NOTE\",\"one\ntwo\"" << QStringList{"User", "NOTE", "one\ntwo"};
        QTest::newRow("non-ASCII") << R"("User","José","Ü;日本")" << QStringList{"User", "José", "Ü;日本"};
        QTest::newRow("further fields ignored") << R"("User","A","1","extra")" << QStringList{"User", "A", "1"};
        QTest::newRow("two fields: empty variable") << R"("User","A")" << QStringList{"", "", ""};
        QTest::newRow("an error line: empty variable") << "ERROR: Access is denied." << QStringList{"", "", ""};
    }
    void readsRecords()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, scopeNameValue);
        const auto variable = EnvironmentVariableEntity::fromCsv(record);
        QCOMPARE((QStringList{variable->userMachineType, variable->name, variable->value}), scopeNameValue);
        QCOMPARE(variable->applicationPathName, variable->value);
        QCOMPARE(variable->type(), SourceTypeEnum::ENVIRONMENT_VARIABLE);
    }

    // The value's kind from the listing survives the store file; a file without it (older
    // versions) or with an unknown kind leaves it unknown.
    void valueKindFromListingAndStore_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << R"("User","Ratio","100%","String")"
                               << "REG_SZ";
        QTest::newRow("expandable") << R"("User","Path","%USERPROFILE%\bin","ExpandString")"
                                    << "REG_EXPAND_SZ";
        QTest::newRow("another kind") << R"("Machine","Count","7","DWord")"
                                      << "";
        QTest::newRow("no kind field") << R"("User","A","1")"
                                       << "";
    }
    void valueKindFromListingAndStore()
    {
        QFETCH(QString, record);
        QFETCH(QString, kind);
        const auto variable = EnvironmentVariableEntity::fromCsv(record);
        QCOMPARE(variable->valueKind, kind);
        const auto json = variable->toJson();
        QCOMPARE(json.contains("valueKind"), !kind.isEmpty());
        QCOMPARE(EnvironmentVariableEntity::fromJson(json)->valueKind, kind);

        auto older = json;
        older.erase("valueKind");
        QCOMPARE(EnvironmentVariableEntity::fromJson(older)->valueKind, QString());
        auto odd = json;
        odd["valueKind"] = "REG_DWORD";
        QCOMPARE(EnvironmentVariableEntity::fromJson(odd)->valueKind, QString());
    }

    void identityIsScopeAndNameWithoutCase()
    {
        const EnvironmentVariableEntity path("User", "Path", "C:\\a");
        const EnvironmentVariableEntity upper("User", "PATH", "C:\\b");
        const EnvironmentVariableEntity machine("Machine", "Path", "C:\\a");
        QVERIFY(path == upper);
        QCOMPARE(path.hashCode(), upper.hashCode());
        QVERIFY(!(path == machine));
        QCOMPARE(upper.name, QString("PATH"));
    }

    void pathLists_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("multiPath");
        QTest::addColumn<QStringList>("split");
        QTest::addColumn<QStringList>("toCheck");
        QTest::newRow("system path with references")
            << "%SystemRoot%\\system32;%SystemRoot%" << true << QStringList{"%SystemRoot%\\system32", "%SystemRoot%"}
            << QStringList{"%SystemRoot%\\system32", "%SystemRoot%"};
        QTest::newRow("one drive path") << "C:\\Tools" << false << QStringList{"C:\\Tools"} << QStringList{"C:\\Tools"};
        QTest::newRow("words with a semicolon")
            << "hello;world" << false << QStringList{"hello;world"} << QStringList{};
        QTest::newRow("empty parts dropped, blanks kept in split")
            << "C:\\a;; C:\\b ;" << true << QStringList{"C:\\a", " C:\\b "} << QStringList{"C:\\a", "C:\\b"};
        QTest::newRow("forward slashes") << "a/b;c" << true << QStringList{"a/b", "c"} << QStringList{"a/b", "c"};
        QTest::newRow("empty value") << "" << false << QStringList{} << QStringList{};
        QTest::newRow("single value padded")
            << "  C:\\Tools  " << false << QStringList{"  C:\\Tools  "} << QStringList{"C:\\Tools"};
        QTest::newRow("a plain word is not checked") << "8" << false << QStringList{"8"} << QStringList{};
        QTest::newRow("one reference alone")
            << "%SystemRoot%" << false << QStringList{"%SystemRoot%"} << QStringList{"%SystemRoot%"};
    }
    void pathLists()
    {
        QFETCH(QString, value);
        QFETCH(bool, multiPath);
        QFETCH(QStringList, split);
        QFETCH(QStringList, toCheck);
        const EnvironmentVariableEntity variable = withValue(value);
        QCOMPARE(variable.isMultiPathValue(), multiPath);
        QCOMPARE(variable.splitMultiPathValue(), split);
        QCOMPARE(variable.pathSegmentsForValidation(), toCheck);
    }

    void joinDropsBlankPartsAndKeepsOthersAsGiven()
    {
        QCOMPARE(EnvironmentVariableEntity::joinMultiPathValue({"a", "  ", "", " b"}), QString("a; b"));
        QCOMPARE(EnvironmentVariableEntity::joinMultiPathValue({}), QString());
    }

    void looksLikePath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("path");
        QTest::newRow("drive and backslash") << "C:\\Windows" << true;
        QTest::newRow("drive and slash, lower case") << "d:/tools" << true;
        QTest::newRow("drive without separator") << "C:Windows" << false;
        QTest::newRow("UNC") << "\\\\server\\share" << true;
        QTest::newRow("one backslash") << "\\Windows" << false;
        QTest::newRow("reference then separator") << "%ProgramFiles%\\Vendor" << true;
        QTest::newRow("reference alone, padded") << " %JAVA_HOME% " << true;
        QTest::newRow("reference then text") << "%A%b" << false;
        QTest::newRow("two references") << "%A%%B%" << false;
        QTest::newRow("empty reference") << "%%\\x" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("URL") << "https://example.org/x" << false;
    }
    void looksLikePath()
    {
        QFETCH(QString, text);
        QFETCH(bool, path);
        QCOMPARE(EnvironmentVariableEntity::looksLikeFilesystemPath(text), path);
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentValues)
#include "test_environment_values.moc"
