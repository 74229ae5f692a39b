import { configure } from '@testing-library/react';

// Dialogs and pages load as chunks of their own; on a busy machine their first import can take longer
// than the library's one-second default for findBy/waitFor.
configure({ asyncUtilTimeout: 5000 });
