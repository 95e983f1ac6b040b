/*
 * Stands in for the installed prompt provider and hands out answers in the order they were
 * scripted. The scripting calls append to one queue and return the object, so they can be chained,
 * and ask takes from the front. Instances that overlap must end in reverse order of creation,
 * since each puts back the provider it replaced.
 */
#include "scripted_prompts.h"

namespace kv_test {

scripted_prompts::scripted_prompts() : previous_(kv::prompt_provider::install(this)) {}

scripted_prompts::~scripted_prompts() { kv::prompt_provider::install(previous_); }

scripted_prompts& scripted_prompts::button(QMessageBox::StandardButton clicked) {
    kv::prompt_answer answer;
    answer.button = clicked;
    answers.push_back(answer);
    return *this;
}

scripted_prompts& scripted_prompts::files(const QStringList& chosen, const QString& selected_filter) {
    kv::prompt_answer answer;
    answer.files = chosen;
    answer.selected_filter = selected_filter;
    answer.button = chosen.isEmpty() ? QMessageBox::Cancel : QMessageBox::Ok;
    answers.push_back(answer);
    return *this;
}

scripted_prompts& scripted_prompts::value(const QVariant& chosen) {
    kv::prompt_answer answer;
    answer.value = chosen;
    answer.button = QMessageBox::Ok;
    answers.push_back(answer);
    return *this;
}

scripted_prompts& scripted_prompts::cancel() {
    answers.push_back(kv::prompt_answer());
    return *this;
}

// The show callback is left unnamed and uncalled, so no dialog opens through it. The request is
// recorded even when no answer is left.
kv::prompt_answer scripted_prompts::ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>&) {
    asked.push_back(request);
    if (answers.empty()) {
        ++unscripted;
        return kv::prompt_answer();
    }
    kv::prompt_answer answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace kv_test
