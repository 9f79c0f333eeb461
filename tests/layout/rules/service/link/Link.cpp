/*
 * Shows the ConnectForm window from code outside the forms folder.
 */
#include "service/link/Link.h"
#include "service/link/forms/Panel.h"

void showLink()
{
    ConnectForm->Show();
}

#include "Link.moc"
