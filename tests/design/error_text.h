// Checks that a call raises an error whose text is the given message followed
// by the " [file:line]" part of the library's error format.
#pragma once

#include <exception>
#include <string>

#include <gtest/gtest.h>

template <class Call>
::testing::AssertionResult raisesWith(Call&& call, const std::string& message)
{
    try {
        call();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        if (text.starts_with(message + " ["))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "raised \"" << text << "\", expected \"" << message << " [...\"";
    }
    return ::testing::AssertionFailure() << "raised nothing, expected \"" << message << " [...\"";
}
