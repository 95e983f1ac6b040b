/*
 * Checks the text protocol spoken with a running exiftool process, without starting one. Going
 * out, argument_line turns one argument into one line and execute_line ends the command with an
 * id. Coming back, take_reply cuts the bytes up to the ready marker with the same id out of the
 * buffer, and parse_reply turns them into a tag map. The last test covers the names that may be
 * written at all.
 */
#include <gtest/gtest.h>

#include <kv/meta/exiftool.h>
#include <kv/meta/exiftool_worker.h>

namespace {

using kv::exiftool;
using kv::exiftool_worker;

TEST(exiftool_parse_reply, reads_the_argument_form) {
    // A line is cut at its first '=', so "-Comment=a=b" gives the key "Comment" and the value
    // "a=b". Keys and values are trimmed, a line without '=' is skipped, and of two lines for Make
    // the later one wins.
    const exif_tag_map tags = exiftool::parse_reply(
        "-Comment=a=b\r\n"
        "-Empty=\n"
        "no equals sign here\n"
        "\n"
        "-Make=  Canon  \r\n"
        "-Make=Nikon\n"
        "+Odd=first character dropped whatever it is\n"
        "- Spaced Key =v\n"
        "-IFD0:Orientation=Rotate 90 CW\n");
    const exif_tag_map expected = {
        {"Comment", "a=b"},  {"Empty", ""},
        {"Make", "Nikon"},   {"Odd", "first character dropped whatever it is"},
        {"Spaced Key", "v"}, {"IFD0:Orientation", "Rotate 90 CW"},
    };
    EXPECT_EQ(tags, expected);
}

TEST(exiftool_parse_reply, ends_at_nul_and_takes_utf8) {
    // The NUL is appended as a character because a QByteArray built from a plain literal would
    // stop at it. "Cut" keeps the "x" before the NUL, and "After" must not appear.
    const QByteArray reply = QByteArray("-Artist=J\xc3\xb6rg\n-Cut=x") + '\0' + QByteArray("\n-After=y\n");
    const exif_tag_map tags = exiftool::parse_reply(reply);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags.at("Artist"), QString::fromUtf8("J\xc3\xb6rg"));
    EXPECT_EQ(tags.at("Cut"), "x");
    EXPECT_TRUE(exiftool::parse_reply(QByteArray()).empty());
}

struct framing_case {
    const char* name;
    QByteArray buffer;
    int id;
    bool complete;
    QByteArray reply;
    QByteArray rest;
};

TEST(exiftool_take_reply, finds_the_ready_line_only_where_the_tool_prints_it) {
    // The marker counts when it starts a line and a line end follows directly. For id 1 the text
    // "{ready10}" is no match, and "{ready0}" followed by a lone carriage return is still
    // incomplete.
    const framing_case cases[] = {
        {"lf", "-A=1\n{ready0}\n", 0, true, "-A=1\n", ""},
        {"crlf", "-A=1\r\n{ready0}\r\n", 0, true, "-A=1\r\n", ""},
        {"empty reply", "{ready7}\n", 7, true, "", ""},
        {"bytes after the marker stay", "-A=1\n{ready3}\n-B=2\n", 3, true, "-A=1\n", "-B=2\n"},
        {"marker split, nothing of it yet", "-A=1\n{rea", 0, false, "", ""},
        {"line end not yet there", "-A=1\n{ready0}", 0, false, "", ""},
        {"cr arrived, lf not yet", "-A=1\n{ready0}\r", 0, false, "", ""},
        {"another id", "-A=1\n{ready1}\n", 0, false, "", ""},
        {"longer id is not this one", "-A=1\n{ready10}\n", 1, false, "", ""},
        {"marker inside a value", "-Comment={ready2}\n-B=2\n", 2, false, "", ""},
        {"value marker then real one", "-Comment={ready2}\n{ready2}\n", 2, true, "-Comment={ready2}\n", ""},
        {"marker text followed by more", "{ready4}x\n{ready4}\n", 4, true, "{ready4}x\n", ""},
    };
    for (const framing_case& c : cases) {
        SCOPED_TRACE(c.name);
        // take_reply removes what it has consumed from the buffer, so it works on a copy and the
        // original stays available for comparison.
        QByteArray buffer = c.buffer;
        QByteArray reply;
        ASSERT_EQ(exiftool_worker::take_reply(buffer, c.id, reply), c.complete);
        if (c.complete) {
            EXPECT_EQ(reply, c.reply);
            EXPECT_EQ(buffer, c.rest);
        } else {
            // An unfinished reply must leave the buffer untouched, or the bytes still to arrive
            // could not complete it.
            EXPECT_EQ(buffer, c.buffer);
        }
    }
}

TEST(exiftool_take_reply, execute_line_and_marker_carry_the_id) {
    // The leading line feed closes whatever line came before, so the execute option starts a line
    // of its own even if the command lacked a final line feed.
    EXPECT_EQ(exiftool_worker::execute_line(0), "\n-execute0\n");
    EXPECT_EQ(exiftool_worker::ready_marker(0), "{ready0}");
    EXPECT_EQ(exiftool_worker::execute_line(1234), "\n-execute1234\n");
}

TEST(exiftool_argument_line, line_breaks_go_into_the_c_string_form) {
    struct row {
        QString argument;
        bool ok;
        QByteArray line;
    };
    // The "#[CSTR]" form appears when the argument holds a line break; backslashes are then
    // doubled, while in a plain line they go out as they are. With a line break, '$' or '@' makes
    // the argument unsendable, and a NUL does so without one.
    const row rows[] = {
        {"/photos/a b.jpg", true, "/photos/a b.jpg\n"},
        {"/photos/$HOME@x\\y\".jpg", true, "/photos/$HOME@x\\y\".jpg\n"},
        {"/photos/a\nb.jpg", true, "#[CSTR]/photos/a\\nb.jpg\n"},
        {"/photos/a\r\n-b\\c\"d.jpg", true, "#[CSTR]/photos/a\\r\\n-b\\\\c\"d.jpg\n"},
        {"-Comment=two\nlines", true, "#[CSTR]-Comment=two\\nlines\n"},
        {"/photos/a\nb$c.jpg", false, ""},
        {"/photos/a\rb@c.jpg", false, ""},
        {QString("/photos/a") + QChar(0) + "b.jpg", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument.toStdString());
        QByteArray line;
        EXPECT_EQ(exiftool::argument_line(r.argument, line), r.ok);
        if (r.ok) {
            EXPECT_EQ(line, r.line);
        }
    }
}

TEST(exiftool_tag_names_written, only_plain_names_and_never_file_system_tags) {
    for (const char* ok : {"Orientation", "Orientation#", "XMP-dc:Title", "IFD0:Make", "Description", "AB_UID",
                           "FileModifyDate", "FileCreateDate", "System:FileModifyDate"}) {
        EXPECT_TRUE(exiftool::is_writable_tag_name(ok)) << ok;
    }
    // The ban on file system tags ignores case, a group prefix and a trailing '#', so "filename",
    // "System:FileName" and "FileName#" are refused like "FileName". The rows before them break
    // the form of a name: an empty part, a second ':' or '#', or a character such as '=', '<',
    // '+', '.', a blank or a line feed.
    for (const char* bad : {"",
                            "#",
                            ":Make",
                            "Make:",
                            "A:B:C",
                            "Make##",
                            "Ori#ent",
                            "Make=1",
                            "Make\n",
                            "Comment<Artist",
                            "Make+",
                            "all ",
                            "Tag.Sub",
                            "FileName",
                            "filename",
                            "System:FileName",
                            "FileName#",
                            "Directory",
                            "HardLink",
                            "SymLink",
                            "TestName",
                            "FilePermissions",
                            "FileUserID",
                            "FileGroupID",
                            "System:directory"}) {
        EXPECT_FALSE(exiftool::is_writable_tag_name(QString::fromUtf8(bad))) << bad;
    }
}

}  // namespace
