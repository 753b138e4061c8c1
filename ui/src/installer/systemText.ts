import { SYSTEM_TEXTS } from '../texts';
import type { SystemInspection } from './types';

/** The line under the stage list: the inspection's verdict, or the page's message while there is none. */
export function systemText(inspection: SystemInspection | null, systemMessage: string): string {
  if (!inspection) return systemMessage;
  if (inspection.mtaCompatible) {
    const version = inspection.mtaVersion ?? SYSTEM_TEXTS.compatibleDefaultVersion;
    return `${SYSTEM_TEXTS.compatiblePrefix}${version}${SYSTEM_TEXTS.compatibleSuffix}`;
  }
  if (inspection.mtaInstalled) return SYSTEM_TEXTS.mtaOutdated;
  if (inspection.gtaInstalled) return SYSTEM_TEXTS.gtaFound;
  return SYSTEM_TEXTS.nothingFound;
}
