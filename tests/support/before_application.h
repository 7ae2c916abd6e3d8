#pragma once

#include <functional>
#include <vector>

namespace wrenlow::test {

// Steps that must run before the test program creates its QApplication, such as registering a
// custom URL scheme for Qt WebEngine. Register one from a test file with a static object:
//   static const wrenlow::test::BeforeApplication registerScheme{[] { ... }};
class BeforeApplication {
public:
    explicit BeforeApplication(std::function<void()> step) { steps().push_back(std::move(step)); }

    static void runAll() {
        for (const auto& step : steps()) {
            step();
        }
    }

private:
    static std::vector<std::function<void()>>& steps() {
        static std::vector<std::function<void()>> all;
        return all;
    }
};

} // namespace wrenlow::test
