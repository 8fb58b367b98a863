// The application-id exceptions: each subclass thrown by value is caught as
// Exception with its class code, result code and prefixed text.
#include "entities/appids/DBException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// One row of the table below. The exception is thrown inside a function so that its concrete type
// is kept up to the throw. The pointer reaches the library's own prefix constant, which is checked
// against the literal.
struct ExceptionCase {
    std::function<void()> raise;
    int type;
    const std::string* prefixConstant;
    const char* prefix;
};

// The class codes run without a gap from 12290 to 12298 in table order, while the result code 11
// and the text "m" are the same throughout, so the class alone accounts for any difference.
TEST(DBException, each_subclass_is_caught_as_exception_with_its_code_type_and_text) {
    const ExceptionCase cases[] = {
        {[] { throw SubclientCreateException(11, "m"); }, 12290, &ScCreateException, "Subclient Create Exception:"},
        {[] { throw BackupsetCreateException(11, "m"); }, 12291, &BsCreateException, "Backupset Create Exception:"},
        {[] { throw InstanceCreateException(11, "m"); }, 12292, &InstCreateException, "Instance Create Exception:"},
        {[] { throw ApplicationIdCreateException(11, "m"); }, 12293, &AppIdCreateException,
         "ApplicationId Create Exception:"},
        {[] { throw SubclientFetchException(11, "m"); }, 12294, &ScFetchException, "Subclient Fetch Exception:"},
        {[] { throw BackupsetFetchException(11, "m"); }, 12295, &BsFetchException, "Backupset Fetch Exception:"},
        {[] { throw InstanceFetchException(11, "m"); }, 12296, &InstFetchException, "Instance Fetch Exception:"},
        {[] { throw ApplicationIdFetchException(11, "m"); }, 12297, &AppIdFetchException,
         "ApplicationId Fetch Exception:"},
        {[] { throw SubclientRenameException(11, "m"); }, 12298, &ScRenameException, "Subclient Rename Exception:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.prefix, *c.prefixConstant);
        // The checks on the exception sit in the handler. Without this flag a case that threw
        // nothing would skip them and pass.
        bool caught = false;
        try {
            c.raise();
        } catch (Exception& e) {
            caught = true;
            EXPECT_EQ(c.type, e.getType()) << c.prefix;
            EXPECT_EQ(11, e.getErrorCode()) << c.prefix;
            EXPECT_EQ(std::string(c.prefix) + "m", e.toString());
        }
        EXPECT_TRUE(caught) << c.prefix;
    }
}

TEST(DBException, to_string_has_no_blank_between_prefix_and_message) {
    try {
        // The result code stays out of the text: 0x50002 is passed in, but the string holds just
        // prefix and message.
        throw SubclientRenameException(0x50002, "x");
    } catch (Exception& e) {
        EXPECT_EQ("Subclient Rename Exception:x", e.toString());
    }
}

TEST(DBException, is_not_a_standard_exception) {
    bool generic = false, own = false;
    try {
        // The inner handler would take the exception first if it derived from std::exception,
        // leaving own false. It passes through to the outer one instead, so code that catches only
        // std::exception does not stop these. With an empty message the text is the bare prefix.
        try {
            throw InstanceFetchException(100, "");
        } catch (std::exception&) {
            generic = true;
        }
    } catch (Exception& e) {
        own = true;
        EXPECT_EQ("Instance Fetch Exception:", e.toString());
    }
    EXPECT_FALSE(generic);
    EXPECT_TRUE(own);
}

}  // namespace
