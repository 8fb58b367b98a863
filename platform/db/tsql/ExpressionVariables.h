// The variables a compiled expression of the batch runner reads
// (IntegerExpression, ValueExpression), and the program slot of each.
#pragma once
#include <string>
#include <vector>

namespace tsql {
namespace batch {

class ExpressionVariables {
public:
    // Variables the expression reads, as the runner keys them (lower case,
    // without '@'); evaluate asks for them by index in this list.
    const std::vector<std::string>& variables() const { return m_vars; }
    // The program's slot of each variable (see Node::slot), set once when
    // the program is compiled.
    std::vector<int>& slots() { return m_slots; }
    int slot(size_t index) const { return index < m_slots.size() ? m_slots[index] : -1; }

protected:
    std::vector<std::string> m_vars;
    std::vector<int> m_slots;
};

}  // namespace batch
}  // namespace tsql
