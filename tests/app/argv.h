// An argument vector for the program, built from a list of texts.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

class Argv {
public:
    Argv(std::initializer_list<std::string> arguments) : texts_{"romsmith"} {
        texts_.insert(texts_.end(), arguments);
        for (auto& t : texts_) pointers_.push_back(t.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};
