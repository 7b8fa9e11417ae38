#pragma once

// The application's name and settings, made once after the application object exists.
void setUpApplication();
