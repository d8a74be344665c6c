// An argument vector for the program: "romsmith" followed by the given texts.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

class Argv {
public:
    Argv(std::initializer_list<std::string> arguments) : Argv(std::vector<std::string>(arguments)) {}
    explicit Argv(const std::vector<std::string>& arguments) : texts_{"romsmith"} {
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once texts_ is complete, since growth could move the strings.
        for (auto& t : texts_) pointers_.push_back(t.data());
        // argv[argc] must be null, as for main; argc does not count it.
        pointers_.push_back(nullptr);
    }
    // A copy's pointers would still refer to the texts of the original.
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};
