#pragma once

#include <QDialog>
#include <QString>

class QVBoxLayout;

namespace kv {

/// The library-information dialog: one section per library the program uses, with its name, a short
/// credit and optionally the full licence text read from a compiled-in resource. It starts with the
/// section of the Qt the program was built with. GUI thread only.
class dialog_3rd_part_lib_info : public QDialog {
    Q_OBJECT
public:
    /// One section.
    struct library_entry {
        QString name;
        QString text;          ///< may hold line breaks
        QString license_path;  ///< resource (or file) path of a licence text; empty = none shown
        /// The section's widgets: name, credit and, with a licence path, a read-only text field with the
        /// licence (read as UTF-8 up to the first NUL) or "Could not open license text resource at " and
        /// the path. The caller takes ownership through the layout it adds it to.
        QVBoxLayout* make_page() const;
    };

    explicit dialog_3rd_part_lib_info(QWidget* parent);
    ~dialog_3rd_part_lib_info() override;

    /// Appends the entry's section.
    void add_library(const library_entry& entry);

    QVBoxLayout* main_layout = nullptr;

public slots:
    /// Fixes the size to the size hint, then runs the dialog modally.
    int exec() override;
};

}  // namespace kv
