#pragma once

#include <functional>

#include <QString>
#include <QValidator>

class QLineEdit;

namespace kv {

/// The kit's rule for a number field from `start` to `end` with at most `decimals` decimals. The decimal mark is the
/// point or the comma, whatever the locale; a number the rule writes (its ending) has the point, as the readers of
/// the fields parse them:
/// - a number of 0 or more above the end becomes the end as soon as it is typed or pasted (no further key could
///   bring it back);
/// - a number below the start, a lone sign, or a number with a sign, zeros or a point it does not need or with a
///   comma ("+250", "007", "5.", "2,5") is held while the editing goes on and ends (see `ending`) as the start, or
///   as the number written plainly ("2.5");
/// - in a whole-number field (no decimals) a mark between digits before a group of three digits groups thousands
///   ("6,000" and "6.000" end as 6000, "1,234,567" as 1234567); any other mark ends the whole part, the digits
///   after it held and dropped as the editing ends ("12.5" as 12), never run together with those before it;
/// - a text that is no number (an emptied field) ends as `in_use`, the text of the number the field's handle
///   holds, when the owner gives one; else it stays;
/// - anything else (a letter, a second mark, a decimal too many) is refused key by key.
/// A text the owner put into the field (not edited since) is taken as it stands: the handle's own value may lie
/// outside the field's range. `kv::lineedit` applies the ending when its editing ends. GUI thread only.
class number_validator : public QValidator {
    Q_OBJECT
public:
    /// Validates the texts of field, which becomes its parent; install it with `QLineEdit::setValidator`.
    number_validator(double start, double end, int decimals, QLineEdit* field);
    ~number_validator() override;

    /// The range; a field's text is not changed by it.
    void set_range(double start, double end);
    double start() const { return start_; }
    double end() const { return end_; }
    /// The decimals a number may have; a field's text is not changed by it.
    void set_decimals(int decimals) { decimals_ = decimals; }

    /// The text of the number in use by the field's handle, shown again when an editing ends on a text that is
    /// no number. Empty: such a text stays.
    std::function<QString()> in_use;
    /// Makes `in_use` the text the field showed when its last editing ended, or that its owner last put into it: for
    /// a field that is its own handle, whose owner takes every text it shows (an emptied one too) as it changes.
    void use_last_ended_text();

    /// What an edited text ends as, and whether that is a number of the field's own, to be applied as if typed;
    /// false for the handle's text (`in_use`) and for a text left as it stands.
    struct ending_text {
        QString text;
        bool typed = false;
    };
    ending_text ending(const QString& text) const;

    /// The plain decimal text of v: no exponent, no sign for zero, no trailing zeros; at most 6 decimals.
    static QString text_of(double v);

    State validate(QString& input, int& pos) const override;
    /// input = `ending`(input).text.
    void fixup(QString& input) const override;

private:
    const QLineEdit* field_;
    double start_;
    double end_;
    int decimals_;
};

}  // namespace kv
