// Included first in every translation unit of the modules. A function that
// exists in only one of the two interpreters is referenced weakly, so that the
// module still loads into the other interpreter, where its entry refuses the
// import with the version message before anything calls the function.
#pragma once

#pragma weak _PyThreadState_UncheckedGet
#pragma weak PyThreadState_GetUnchecked
#pragma weak PyErr_GetRaisedException
#pragma weak PyErr_SetRaisedException
