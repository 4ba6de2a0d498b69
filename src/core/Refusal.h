#pragma once
// What an action a person can be refused gives back: its value, or the text that
// tells them why not ("Money is not enough!"), which the window shows as it is.
// Failures of the machinery (a server that refuses, a file that cannot be read)
// stay exceptions; a refusal is an answer, not an error.
//
//   Refusable<int> r = FindSomething(...);
//   if (!r) { prompt.tell(r.refusal()); return; }
//   use(*r);
//
//   Refusable<> Check(...) { if (bad) return Refusal{QStringLiteral("...")}; return {}; }

#include <QString>

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

struct Refusal {
    QString text;
};

template <typename T = std::monostate>
class [[nodiscard]] Refusable {
public:
    // Accepted, for an action without a value.
    Refusable()
        requires std::same_as<T, std::monostate>
        : m_value(std::monostate{})
    {
    }
    Refusable(T value) : m_value(std::move(value)) {}
    Refusable(Refusal refusal) : m_refusal(std::move(refusal.text)) {}

    bool accepted() const { return m_value.has_value(); }
    explicit operator bool() const { return accepted(); }
    // The text to show; empty when accepted.
    const QString &refusal() const { return m_refusal; }

    const T &value() const { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }

private:
    std::optional<T> m_value;
    QString m_refusal;
};
