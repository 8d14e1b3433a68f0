// Internal consistency checks. A failed check reports the expression text, the source file and
// the line and then returns: the caller goes on. Reports go to standard error unless a handler
// is installed (tests install one to count them). Nothing here owns anything.
#pragma once
#include "ovexport.h"

typedef void (*OVAssertHandler)(const char* szExpression, const char* szFile, int nLine);

// Reports one failed check; never aborts, throws or exits.
OVAPI void ovassert(const char* szExpression, const char* szFile, int nLine);

// Installs a handler for reports (null restores the standard-error report); returns the previous one.
OVAPI OVAssertHandler ovSetAssertHandler(OVAssertHandler pfnHandler);

// Checks an expression and reports its text when it is false.
#define OVASSERT(expr) ((expr) ? (void)0 : ::ovassert(#expr, __FILE__, __LINE__))
