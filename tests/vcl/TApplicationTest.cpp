// SPDX-License-Identifier: GPL-3.0-or-later
// The application object's rules and the stored-layout reader.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTextStream>

#include "TApplication.h"
#include "TControl.h"
#include "TForm.h"

namespace {

// Checks the title made from an executable's path, the full stop added to an error message, and
// the loading of a form from a text layout. The layout tests write a temporary file and hand its
// path to a TProbeForm, whose Create() builds the controls named there. Probes and form append to
// the global gLog, so its contents show the order of creation, property setting, Loaded() and
// OnCreate.
struct TitleCase {
    const char* exe;
    const char* title;
};

class TitleRule : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleRule, CutsFolderAndFirstDotLowersTheRest)
{
    EXPECT_EQ(ApplicationTitleFromExeName(GetParam().exe), GetParam().title);
}

// The folder goes before the dot is looked for, or "my.apps" would end the title early. The first
// letter keeps its case: "QUILLO" gives "Quillo", "quillo" stays. A name that starts with its dot
// leaves nothing.
INSTANTIATE_TEST_SUITE_P(Names, TitleRule,
                         testing::Values(TitleCase{"/opt/PLAYER.V2.EXE", "Player"},
                                         TitleCase{"/usr/bin/player.exe", "player"},
                                         TitleCase{"/home/u/build/quillo", "quillo"},
                                         TitleCase{"/home/u/my.apps/QUILLO", "Quillo"},
                                         TitleCase{"relative", "relative"},
                                         TitleCase{"/x/ÉCOUTE.bin", "Écoute"},
                                         TitleCase{"/x/.hidden", ""}));

struct ErrorCase {
    std::string message;
    std::string shown;
};

// Only the last character decides, by its code against '.' (0x2E): a space (0x20) adds nothing,
// 'n' does. The UTF-8 bytes of 'é' must count as above the dot, though they are negative in a
// signed char.
TEST(ErrorDisplay, AddsFullStopAfterCharactersAboveDot)
{
    const ErrorCase cases[] = {
        {"", ""},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},          // '!' is 0x21, below '.'
        {"Cannot open file ", "Cannot open file "},
        {"No MCI device open", "No MCI device open."},
        {"a", "a."},
        {"Fichier ouvert: é", "Fichier ouvert: é."},  // a multibyte last character
        {"(x)", "(x)"},              // ')' is 0x29
        {"1/2", "1/2."},             // '/' is 0x2F
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message;
}

// A control that records what happens to it, to check the order of loading.
std::vector<std::string> gLog;

class TProbe : public TControl {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    // Logs no name, since objectName() is not set yet at this point.
    explicit TProbe(QWidget* parent) : TControl(parent) { gLog.push_back("create"); }
    int Tag() const { return FTag; }
    void SetTag(int value)
    {
        FTag = value;
        // The expected "First.Tag=1" needs the object's name to be set before its properties.
        gLog.push_back(objectName().toStdString() + ".Tag=" + std::to_string(value));
    }
    void Loaded() override
    {
        TControl::Loaded();
        gLog.push_back(objectName().toStdString() + ".Loaded");
    }

protected:
    void Resize() override { gLog.push_back(objectName().toStdString() + ".Resize"); }

private:
    int FTag = 0;
};

class TProbeForm : public TForm {
    Q_OBJECT

public:
    explicit TProbeForm(String layout) : FLayout(std::move(layout)) {}
    TProbe* Second = nullptr;

public slots:
    void FormCreate(TObject* Sender)
    {
        gLog.push_back(Sender == this ? "FormCreate" : "FormCreate(wrong sender)");
        // Needs BindComponents() to have run before OnCreate, as Second is null until then.
        Second->SetWidth(40);  // outside loading: a resize is reported
    }

protected:
    String LayoutResource() const override { return FLayout; }
    void BindComponents() override { Second = FindComponent<TProbe>("Second"); }

private:
    String FLayout;
};

class StoredLayout : public testing::Test {
protected:
    // The layout gives classes as text, so TProbe must be registered under that name before a form
    // is created.
    static void SetUpTestSuite() { RegisterClass<TProbe>("TProbe"); }

    // Each call overwrites the same file, so a form must be created before the next layout is
    // written.
    String Write(const char* text)
    {
        const QString path = dir.filePath("layout.dfm");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(StoredLayout, CreatesInStoredOrderLoadsThenRunsOnCreate)
{
    // gLog outlives the fixture, so entries from earlier tests have to go first.
    gLog.clear();
    TProbeForm form(Write(R"(object F: TProbeForm
  Caption = 'It''s'
  Width = 200
  OnCreate = FormCreate
  object First: TProbe
    Width = 10
    Tag = 1
    Height = 12
  end
  object Second: TProbe
    Tag = 2
    Visible = False
  end
end
)"));
    form.Create();
    // The widths and heights in the layout log no Resize. Both probes exist before the first
    // Loaded(), and the only Resize comes from FormCreate.
    const std::vector<std::string> expected = {
        "create", "First.Tag=1", "create", "Second.Tag=2", "First.Loaded", "Second.Loaded", "FormCreate",
        "Second.Resize",
    };
    EXPECT_EQ(gLog, expected);
    EXPECT_EQ(form.Caption(), "It's");
    auto* first = form.FindComponent<TProbe>("First");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width(), 10);
    EXPECT_EQ(first->Height(), 12);
    EXPECT_EQ(first->parentWidget(), form.ClientArea());
    EXPECT_FALSE(form.Second->Visible());
    // The client area spans the visible controls only.
    EXPECT_EQ(form.ClientArea()->size(), QSize(10, 12));
}

// One fault per layout: an unknown property, class, handler, string end or set member, and a
// missing "end".
TEST_F(StoredLayout, RejectsUnknownNamesWithReadError)
{
    const char* bad[] = {
        "object F: TProbeForm\n  Nonsense = 1\nend\n",
        "object F: TProbeForm\n  object X: TNoSuchClass\n  end\nend\n",
        "object F: TProbeForm\n  OnCreate = NoSuchMethod\nend\n",
        "object F: TProbeForm\n  Caption = 'unterminated\nend\n",
        "object F: TProbeForm\n  Font.Style = [fsBold, fsNoSuch]\nend\n",
        "object F: TProbeForm\n",
    };
    for (const char* text : bad) {
        TProbeForm form(Write(text));
        EXPECT_THROW(form.Create(), EReadError) << text;
    }
}

} // namespace

#include "TApplicationTest.moc"
