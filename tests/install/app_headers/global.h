/* An application's own header that shares its name with one of the library's
   class headers: the application, not the library, must get this one. */
#ifndef APP_OWN_GLOBAL_H
#define APP_OWN_GLOBAL_H
#define APP_OWN_GLOBAL "the application's global.h"
#endif
