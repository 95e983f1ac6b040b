#pragma once

#include <deque>
#include <vector>

#include <QMessageBox>
#include <QStringList>
#include <QVariant>

#include <kv/widgets/prompt_provider.h>

namespace kv_test {

/// Answers every prompt of the code under test from a script, with no window: installed while it lives
/// (the provider installed before comes back afterwards). Each request is recorded in `asked`; each
/// answer is taken from the front of `answers`. A prompt with no scripted answer left is declined
/// (Cancel, no file, an invalid value) and counted in `unscripted`.
class scripted_prompts : public kv::prompt_provider {
public:
    scripted_prompts();
    ~scripted_prompts() override;
    scripted_prompts(const scripted_prompts&) = delete;
    scripted_prompts& operator=(const scripted_prompts&) = delete;

    /// Scripts the next answer: a clicked standard button of a message box.
    scripted_prompts& button(QMessageBox::StandardButton clicked);
    /// Scripts the next answer of a file dialog: the chosen paths (none: cancelled).
    scripted_prompts& files(const QStringList& chosen, const QString& selected_filter = QString());
    /// Scripts the next answer of a colour or input dialog: the value, accepted.
    scripted_prompts& value(const QVariant& chosen);
    /// Scripts the next answer as a cancelled dialog.
    scripted_prompts& cancel();

    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>& show) override;

    std::deque<kv::prompt_answer> answers;
    std::vector<kv::prompt_request> asked;
    int unscripted = 0;

private:
    kv::prompt_provider* previous_;
};

}  // namespace kv_test
