declare const __TALVOREN_MANIFEST_URL__: string;
