// Sets the first of the process locales that exists for one test and puts
// the old one back.
#pragma once

#include <clocale>
#include <initializer_list>
#include <string>

namespace keel_test {

class ScopedLocale {
public:
    explicit ScopedLocale(std::initializer_list<const char*> names) : old_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : names) {
            active_ = std::setlocale(LC_ALL, name) != nullptr;
            if (active_) return;
        }
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool active() const { return active_; }

private:
    std::string old_;
    bool active_ = false;
};

}  // namespace keel_test
