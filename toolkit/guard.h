#pragma once
// No exception leaves a Qt handler: every window connects its handlers through guardedConnect,
// which runs the handler under guard(). A failure the handler did not handle itself (an SQL error,
// a full disk, a lock another program holds) is shown through the dialog routine as an error with
// its text, and the window goes on as it was (what the user typed is kept). Qt's event loop is
// never unwound by an exception.
//
//     toolkit::guardedConnect(btnOk, &QPushButton::clicked, this, &TfrmX::btnOkClick);
//     toolkit::guardedConnect(edit, &QLineEdit::editingFinished, this, [this] { saiCampo(); });
#include <QObject>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace korvan::toolkit {

// Runs `f`; an exception it throws is shown through the dialog routine (an error with the
// exception's text; "Erro inesperado" for one that is no std::exception). False when `f` threw.
bool guard(const std::function<void()>& f);

namespace detail {

template <typename Receiver, typename R, typename... A, typename... Given, std::size_t... I>
void callMember(Receiver* receiver, R (Receiver::*slot)(A...), std::tuple<Given...>& args, std::index_sequence<I...>)
{
    (receiver->*slot)(std::get<I>(args)...);
}

} // namespace detail

// A member-function slot, called with as many of the signal's arguments as it takes.
template <typename Sender, typename Signal, typename Receiver, typename Base, typename R, typename... A>
QMetaObject::Connection guardedConnect(const Sender* sender, Signal signal, Receiver* receiver, R (Base::*slot)(A...))
{
    Base* base = receiver;
    return QObject::connect(sender, signal, receiver, [base, slot](auto&&... given) {
        guard([&] {
            auto args = std::forward_as_tuple(given...);
            detail::callMember(base, slot, args, std::make_index_sequence<sizeof...(A)>());
        });
    });
}

// A functor slot: called with the signal's arguments when it takes them, else with none.
template <typename Sender, typename Signal, typename F>
    requires(!std::is_member_function_pointer_v<std::decay_t<F>>)
QMetaObject::Connection guardedConnect(const Sender* sender, Signal signal, const QObject* context, F f)
{
    return QObject::connect(sender, signal, context, [f = std::move(f)](auto&&... given) mutable {
        guard([&] {
            if constexpr (std::is_invocable_v<F&, decltype(given)...>)
                f(given...);
            else
                f();
        });
    });
}

} // namespace korvan::toolkit
