// Bad input through the windows: text pasted into every field is stored and shown again exactly, and addresses
// reach another program as exactly one argument or not at all, with nothing they hold ever run.
#include "mainwindowfixture.h"
#include "reliability.h"
#include "web_open/fakeshell.h"

#include <QClipboard>
#include <QDir>
#include <QItemSelectionModel>
#include <QUrl>

using namespace kestrella;
using namespace kestrella::test;

namespace {

const char* const LineBoxes[] = {"txtProName",  "txtProUserName",    "txtProPassword",
                                 "txtProLogin", "txtProUrlReferral", "txtStart"};
const int CommentsColumn = 9;
const char* const OpenButtons[] = {"cmdLoginOpen", "cmdRefOpen", "cmdStartOpen"};

// Taken as written: a leading U+FEFF is text here, not a byte order mark to drop.
QString u(const char16_t* text)
{
    return QStringView(text).toString();
}

// Where a stand-in program notes each start, and where the payloads below would leave their mark if anything ran.
QString desktopRoot;

QList<std::pair<const char*, QString>> inputs()
{
    QString controls;
    for (char16_t c = 1; c < 0x20; ++c) {
        if (c != '\t' && c != '\n' && c != '\r')
            controls += QChar(c);
    }
    QString longName;
    for (int i = 0; longName.size() < 10000; ++i)
        longName += QStringLiteral("Name%1 ").arg(i);
    const QString mark = desktopRoot + QStringLiteral("/ran");
    return {
        {"sql: or 1=1", QStringLiteral("' OR '1'='1")},
        {"sql: drop table", QStringLiteral("Robert'); DROP TABLE Programs;--")},
        {"sql: double quote drop", QStringLiteral("\"; DROP TABLE Programs; --")},
        {"sql: brackets", QStringLiteral("]; select * from [Programs]; --")},
        {"sql: two apostrophes", QStringLiteral("''")},
        {"sql: backquotes", QStringLiteral("`already`")},
        {"sql: percent", QStringLiteral("%")},
        {"sql: underscore", QStringLiteral("_")},
        {"sql: like pattern", QStringLiteral("a%b_c\\%")},
        {"sql: NULL word", QStringLiteral("NULL")},
        {"sql: comment", QStringLiteral("/* x */ --")},
        {"backslashes", QStringLiteral("\\\\server\\share\\n")},
        {"one blank", QStringLiteral(" ")},
        {"blanks around", QStringLiteral("  blanks around  ")},
        {"tabs", QStringLiteral("\tTabbed\tname\t")},
        {"CR LF", QStringLiteral("CR LF\r\ninside")},
        {"LF", QStringLiteral("LF\nonly")},
        {"CR", QStringLiteral("CR\ronly")},
        {"trailing line break", QStringLiteral("ends in a break\n")},
        {"control characters", QStringLiteral("ctl") + controls + QChar(0x7f)},
        {"terminal escape", QStringLiteral("\x1b[31mred\x1b[0m")},
        {"NUL inside", QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")},
        {"right-to-left mark", u(u"\u200Fright-to-left mark")},
        {"right-to-left override", u(u"invoice\u202Etxt.exe")},
        {"Hebrew", u(u"\u05E2\u05D1\u05E8\u05D9\u05EA")},
        {"Arabic", u(u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629")},
        {"Japanese", u(u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8")},
        {"accents", u(u"\u00DCn\u00EFc\u00F6d\u00E9 \u00D1ame")},
        {"combining accent", u(u"e\u0301 combining")},
        {"no-break spaces", u(u"\u00A0no-break\u00A0space")},
        {"line and paragraph separators", u(u"line\u2028separator\u2029paragraph")},
        {"leading byte order mark", u(u"\uFEFFleading BOM")},
        {"zero width", u(u"zero\u200Bwidth\u200Djoiner")},
        {"replacement character", u(u"\uFFFD replaced")},
        {"emoji", u(u"\U0001F600 smile")},
        {"emoji family", u(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family")},
        {"flag", u(u"\U0001F1E9\U0001F1EA flag")},
        {"outside the BMP: fraktur", u(u"\U0001D518\U0001D52B\U0001D526")},
        {"outside the BMP: CJK", u(u"\U0002070E\U00020731")},
        {"outside the BMP: private plane", u(u"\U0010FFFD last")},
        {"markup", QStringLiteral("<b>bold</b><script>alert(1)</script>&amp;")},
        {"format directives", QStringLiteral("%s%n%x %1 %2 {0}")},
        {"shell: command substitution", QStringLiteral("http://example.test/$(touch %1)").arg(mark)},
        {"shell: backquotes", QStringLiteral("http://example.test/`touch %1`").arg(mark)},
        {"shell: semicolon", QStringLiteral("http://example.test/;touch %1").arg(mark)},
        {"shell: pipe", QStringLiteral("http://example.test/|touch %1").arg(mark)},
        {"shell: quotes and blanks", QStringLiteral("http://example.test/a b?q='1'&r=\"2\"#x")},
        {"www with substitution", QStringLiteral("www.example.test/$(touch %1)").arg(mark)},
        {"leading dash", QStringLiteral("-n")},
        {"option", QStringLiteral("--new-window=file:///etc/passwd")},
        {"file", QStringLiteral("file:///etc/passwd")},
        {"javascript", QStringLiteral("javascript:alert(document.cookie)")},
        {"data", QStringLiteral("data:text/html,<script>alert(1)</script>")},
        {"credentials and port", QStringLiteral("https://user:pass@example.test:8443/p;x?y=%00")},
        {"upper-case scheme", QStringLiteral("HTTP://EXAMPLE.TEST/")},
        {"address with CR LF", QStringLiteral("http://example.test/\r\nhttp://evil.example/")},
        {"fixed file name", QStringLiteral("C:\\we.htm")},
        {"10,000-character name", longName},
        {"100,000-character comment", QStringLiteral("comment ").repeated(12500)},
    };
}

// A multi-line box keeps lines, not the characters that broke them: any break is stored as a line feed.
QString asCommentsBoxHoldsIt(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString commentsShown(const MainWindowFixture& f)
{
    return f.control<QPlainTextEdit>("txtComments")
        ->document()
        ->toRawText()
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// As a user pastes it: select everything in the box and replace it from the clipboard.
void paste(QWidget* box, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

void pickRow(MainWindowFixture& f, int row)
{
    f.list()->selectionModel()->select(f.window->programList().index(row), QItemSelectionModel::ClearAndSelect);
}

bool isWebAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A desktop of our own: stand-in programs first on PATH note their arguments; the browser and the web opener are
// registered for HTML and for web addresses by bare name, so they are found on PATH. The usual openers are there
// too, as traps: if anything but the registered programs ran, it would be noted.
void prepareDesktop(const QString& root)
{
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/calls");
    QDir().mkpath(root + "/data/applications");
    QDir().mkpath(root + "/config");
    for (const char* name : {"kestrella-standin-browser", "kestrella-standin-opener", "xdg-open", "x-www-browser",
                             "sensible-browser", "gio", "firefox", "chromium"}) {
        const QString script = root + "/bin/" + QLatin1String(name);
        writeFileBytes(script, QStringLiteral("#!/bin/sh\nf='%1/calls/%2.'$$\n"
                                              "{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } > \"$f.tmp\" && "
                                              "mv \"$f.tmp\" \"$f\"\n")
                                   .arg(root, QLatin1String(name))
                                   .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto entry = [&](const char* name, const char* types) {
        writeFileBytes(root + "/data/applications/" + name + ".desktop",
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%1 %u\nMimeType=%2\n")
                           .arg(QLatin1String(name), QLatin1String(types))
                           .toUtf8());
    };
    entry("kestrella-standin-browser", "text/html;");
    entry("kestrella-standin-opener", "x-scheme-handler/http;x-scheme-handler/https;");
    writeFileBytes(root + "/config/mimeapps.list",
                   "[Default Applications]\ntext/html=kestrella-standin-browser.desktop\n"
                   "x-scheme-handler/http=kestrella-standin-opener.desktop\n"
                   "x-scheme-handler/https=kestrella-standin-opener.desktop\n");
    qputenv("PATH", QFile::encodeName(root + "/bin:") + qgetenv("PATH"));
    kestrella::test::usePrivateDesktop(root);
}

struct Call
{
    QString program;
    QStringList arguments;
};

QList<Call> takeCalls()
{
    QList<Call> calls;
    QDir folder(desktopRoot + "/calls");
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".tmp")))
            continue;
        QList<QByteArray> fields = fileBytes(folder.filePath(name)).split('\0');
        fields.removeLast();
        Call call{name.section(QLatin1Char('.'), 0, 0), {}};
        for (qsizetype i = 1; i < fields.size(); ++i)
            call.arguments << exactText(fields[i]);
        if (fields.isEmpty() || fields[0].toInt() != call.arguments.size())
            call.arguments << QStringLiteral("<argument count does not match>");
        calls << call;
        folder.remove(name);
    }
    return calls;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void everyInputIsStoredAndShownAgainExactly()
    {
        const auto cases = inputs();
        // Each name its own, so a picked entry names one record.
        QSet<QString> names;
        for (const auto& [what, text] : cases) {
            QVERIFY2(!names.contains(cleanProgramName(text)), what);
            names << cleanProgramName(text);
        }

        MainWindowFixture f;
        QVERIFY(f.start({}));
        int mismatches = 0;
        QStringList problems;
        auto expectSame = [&](const char* what, const char* where, const std::optional<QString>& actual,
                              const QString& expected) {
            if (actual == expected)
                return;
            ++mismatches;
            problems << QStringLiteral("%1 / %2: got %3 characters, expected %4")
                            .arg(QLatin1String(what), QLatin1String(where))
                            .arg(actual ? actual->size() : -1)
                            .arg(expected.size());
        };

        for (const auto& [what, text] : cases) {
            f.click("cmdAdd");
            for (const char* box : LineBoxes)
                paste(f.box(box), text);
            paste(f.control<QPlainTextEdit>("txtComments"), text);
            expectSame(what, "the comments box as pasted", commentsShown(f), asCommentsBoxHoldsIt(text));
            f.click("cmdSave");
            QVERIFY2(!f.window->changePending(), what);
        }
        QVERIFY(f.messages.shown.isEmpty());

        // Read back from the file: the name rule applies to the name alone.
        const std::vector<StoredRow> rows = storedRows(f.dataFile());
        QCOMPARE(rows.size(), size_t(cases.size()));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const auto& [what, text] = cases[i];
            expectSame(what, "stored name", rows[size_t(i)][0], cleanProgramName(text));
            for (size_t column = 1; column < std::size(LineBoxes); ++column)
                expectSame(what, LineBoxes[column], rows[size_t(i)][column], text);
            expectSame(what, "stored comments", rows[size_t(i)][CommentsColumn], asCommentsBoxHoldsIt(text));
        }

        // Shown again exactly by a new start, each record picked from the list; and every address goes to the
        // browser as one argument or not at all, and to the fallback only as a web address.
        f.window.reset();
        QVERIFY(f.startOnExistingFile());
        FakeShell shell(&f.messages);
        QCOMPARE(f.window->programList().count(), int(cases.size()));
        int handedOver = 0, refused = 0;
        for (int row = 0; row < f.window->programList().count(); ++row) {
            pickRow(f, row);
            const QString name = f.window->programList().at(row);
            const auto it = std::find_if(cases.begin(), cases.end(),
                                         [&](const auto& c) { return cleanProgramName(c.second) == name; });
            if (it == cases.end()) {
                ++mismatches;
                problems << QStringLiteral("listed name %1 is no input").arg(row);
                continue;
            }
            const auto& [what, text] = *it;
            for (int b = 0; b < int(std::size(LineBoxes)); ++b)
                expectSame(what, LineBoxes[b], f.box(LineBoxes[b])->text(), b == 0 ? cleanProgramName(text) : text);
            expectSame(what, "txtComments", commentsShown(f), asCommentsBoxHoldsIt(text));

            for (const char* button : OpenButtons) {
                expectSame(what, button, f.button(button)->isEnabled() ? text : QString(), text);
                for (bool browserStarts : {true, false}) {
                    shell.starts.clear();
                    shell.browserStarts = browserStarts;
                    f.button(button)->click();
                    const QList<FakeShell::Start> starts = shell.starts;
                    // At most the browser, then (when it would not start) the desktop's opener.
                    bool sound =
                        starts.size() <= (browserStarts ? 1 : 2) && (starts.isEmpty() || !text.startsWith(u'-'));
                    for (const FakeShell::Start& start : starts) {
                        if (start.kind == FakeShell::Kind::Browser)
                            sound = sound && start.argument == text;
                        else
                            sound = sound && isWebAddress(start.argument) &&
                                    (start.argument == text || start.argument == QStringLiteral("http://") + text);
                    }
                    if (starts.isEmpty())
                        ++refused;
                    else
                        ++handedOver;
                    if (!sound) {
                        ++mismatches;
                        problems << QStringLiteral("%1 / %2: handed over as %3")
                                        .arg(QLatin1String(what), QLatin1String(button))
                                        .arg(starts.isEmpty() ? QString() : starts.first().argument);
                    }
                }
            }
        }
        qInfo("bad-input: inputs=%d fields=%d mismatches=%d opener-calls=%d handed-over=%d refused=%d",
              int(cases.size()), int(std::size(LineBoxes)) + 1, mismatches, handedOver + refused, handedOver, refused);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void theRealDesktopStartsOnlyTheRegisteredProgramWithOneArgument()
    {
        test::ScriptedMessages messages;
        int calls = 0, mismatches = 0;
        QStringList problems;
        for (const auto& [what, text] : inputs()) {
            for (bool passToBrowser : {true, false}) {
                // The opener says when it refuses an address; when it says nothing, a program was started.
                const qsizetype before = messages.shown.size();
                OpenWebPage(nullptr, text, passToBrowser);
                const bool started = messages.shown.size() == before;
                QList<Call> seen;
                if (started)
                    QTRY_VERIFY_WITH_TIMEOUT(!(seen += takeCalls()).isEmpty(), 10000);
                seen += takeCalls();
                calls += int(seen.size());
                // The browser gets the address unchanged, the desktop's opener only a web address ("www." given a
                // scheme); an address that would pass for an option goes to neither.
                const QString handed =
                    !passToBrowser && text.startsWith(QLatin1String("www.")) ? QStringLiteral("http://") + text : text;
                const QString program = passToBrowser ? QStringLiteral("kestrella-standin-browser")
                                                      : QStringLiteral("kestrella-standin-opener");
                const bool allowed = !text.startsWith(u'-') && (passToBrowser || isWebAddress(handed));
                // GIO gives a program the local path of a file: address (the same file), still one argument.
                const QStringList expected{text.startsWith(QLatin1String("file://")) ? QUrl(text).toLocalFile()
                                                                                     : handed};
                const bool sound =
                    started ? allowed && seen.size() == 1 && seen[0].program == program && seen[0].arguments == expected
                            : seen.isEmpty();
                if (!sound) {
                    ++mismatches;
                    problems << QStringLiteral("%1 (%2): %3 starts, first %4 %5")
                                    .arg(QLatin1String(what), passToBrowser ? "browser" : "desktop")
                                    .arg(seen.size())
                                    .arg(seen.isEmpty() ? QString() : seen[0].program)
                                    .arg(seen.isEmpty() ? QString()
                                                        : seen[0].arguments.join(QLatin1Char('|')).left(200));
                }
            }
        }
        QTest::qWait(300); // a start that should not have happened has time to show
        calls += int(takeCalls().size());
        const int executions = QFile::exists(desktopRoot + "/ran") ? 1 : 0;
        qInfo("bad-input (desktop): addresses=%d programs-started=%d mismatches=%d executions=%d", int(inputs().size()),
              calls, mismatches, executions);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(executions, 0);
    }
};

int main(int argc, char* argv[])
{
    // GLib reads the XDG folders once, on first use: the stand-in desktop is in place before anything starts.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    desktopRoot = root.path();
    prepareDesktop(desktopRoot);
    QApplication app(argc, argv);
    TestBadInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bad_input.moc"
