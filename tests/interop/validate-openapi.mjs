// Validates each OpenAPI document named on the command line with swagger-parser (structure
// against the OpenAPI schema, and every $ref resolved). Exit 1 with the message on the first fault.
import SwaggerParser from "@apidevtools/swagger-parser";

for (const file of process.argv.slice(2)) {
  try {
    await SwaggerParser.validate(file);
  } catch (error) {
    console.error(`${file}: ${error.message}`);
    process.exit(1);
  }
}
